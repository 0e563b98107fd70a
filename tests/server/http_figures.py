#!/usr/bin/env python3
"""Figures of a running zem-board's HTTP layer (by hand, not a test): resident memory under a
header flood, a normal client's p99 beside idle and trickling connections, the delay of a second
request on a kept-alive connection, and how long SIGTERM takes with connections open.

Usage: http_figures.py ZEM_BOARD_BINARY [SECONDS]   (starts its own board on 127.0.0.1)
"""
import base64, os, resource, signal, socket, subprocess, sys, tempfile, threading, time

binary = sys.argv[1]
flood_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 8
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

folder = tempfile.mkdtemp(prefix="zem-board-figures-")
db = os.path.join(folder, "board.sqlite")
subprocess.run([binary, "--database", db, "add-account", "QMTKrs"], input=b"pw\n", check=True,
               stdout=subprocess.DEVNULL)
port = 18000 + os.getpid() % 1000
server = subprocess.Popen([binary, "--database", db, "serve", "--listen", f"127.0.0.1:{port}",
                           "--posts-per-minute", "0", "--pages-per-minute", "0"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.7)
login = "Authorization: Basic " + base64.b64encode(b"QMTKrs:pw").decode() + "\r\n"


def rss_mb():
    with open(f"/proc/{server.pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def connect(source="127.0.0.1"):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def post(score):
    body = f"boardtitle=QMTFig&gamer=Ann&score={score}&date=d&prodkey=p\r\n"
    return (f"POST /board/subscore.php HTTP/1.1\r\nHost: x\r\n{login}Content-Type: application/"
            f"x-www-form-urlencoded\r\nContent-Length: {len(body)}\r\n\r\n{body}").encode()


def read_answer(s):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    while len(rest) < length:
        chunk = s.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head


def exchange(request):
    s = connect()
    s.settimeout(20)
    s.sendall(request)
    head = read_answer(s)
    s.close()
    return head


exchange(post(1))  # the first login's hash
print(f"idle RSS: {rss_mb():.1f} MB")

# 1. Header flood: 4 connections sending header lines as fast as they can.
stop = False
def flood(i):
    line = b"X-Flood: " + b"f" * 100 + b"\r\n"
    while not stop:
        try:
            s = connect(f"127.0.0.{10 + i}")
            s.sendall(b"GET /board/QMTFig HTTP/1.1\r\nHost: x\r\n")
            while not stop:
                s.sendall(line * 100)
        except OSError:
            pass
threads = [threading.Thread(target=flood, args=(i,)) for i in range(4)]
for t in threads:
    t.start()
peak = 0
end = time.time() + flood_seconds
while time.time() < end:
    peak = max(peak, rss_mb())
    time.sleep(0.1)
stop = True
for t in threads:
    t.join()
print(f"header flood, 4 connections for {flood_seconds:.0f} s: peak RSS {peak:.1f} MB")

# 2. 2,000 idle and 200 trickling connections, then a normal client's GET and POST.
idle = []
for i in range(2000):
    try:
        idle.append(connect(f"127.0.{1 + i // 30 // 250}.{1 + (i // 30) % 250}"))
    except OSError as e:
        print("idle connection refused:", e)
        break
slow = []
for i in range(200):
    s = connect(f"127.0.5.{1 + i // 30}")
    s.sendall(b"POST /board/subscore.php HTTP/1.1\r\n")
    slow.append(s)
stop = False
def trickle():
    while not stop:
        for s in slow:
            try:
                s.sendall(b"X")
            except OSError:
                pass
        time.sleep(3)
tr = threading.Thread(target=trickle)
tr.start()
times = []
failures = 0
for n in range(200):
    for request in (post(n + 2), b"GET /board/QMTFig HTTP/1.1\r\nHost: x\r\n\r\n"):
        t0 = time.perf_counter()
        try:
            head = exchange(request)
            if b" 200 " not in head.split(b"\r\n")[0]:
                failures += 1
        except OSError:
            failures += 1
        times.append((time.perf_counter() - t0) * 1000)
times.sort()
print(f"normal client beside {len(idle)} idle + {len(slow)} trickling: p50 {times[len(times)//2]:.1f} ms, "
      f"p99 {times[len(times)*99//100]:.1f} ms, max {times[-1]:.1f} ms, failed {failures}/{len(times)}, "
      f"RSS {rss_mb():.1f} MB")

# 3. The second request on a kept-alive connection.
s = connect()
s.sendall(post(999))
read_answer(s)
delays = []
for n in range(50):
    t0 = time.perf_counter()
    s.sendall(post(1000 + n))
    read_answer(s)
    delays.append((time.perf_counter() - t0) * 1000)
s.close()
delays.sort()
print(f"next request on a kept-alive connection: p50 {delays[25]:.2f} ms, max {delays[-1]:.2f} ms")

# 4. SIGTERM with every connection above still open.
t0 = time.perf_counter()
server.send_signal(signal.SIGTERM)
try:
    server.wait(timeout=120)
    print(f"SIGTERM with {len(idle) + len(slow)} connections open: ended in {(time.perf_counter() - t0):.2f} s")
except subprocess.TimeoutExpired:
    print("SIGTERM: still running after 120 s")
    server.kill()
stop = True
tr.join()
for c in idle + slow:
    c.close()
subprocess.run(["rm", "-rf", folder])
