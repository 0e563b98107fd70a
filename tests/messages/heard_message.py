"""Whether a listener understands a message as the game says it in a headless run.

  heard_message.py PROGRAM [--model DIR]

Runs PROGRAM (zem-pinball) headless on a shipped table twice: with a damaged settings file, so
that the game shows its message about the file, and with none (the same game, the same default
settings, no message). What the first render holds more than the second is the message as the
player hears it; from where the trace says the speech starts, the speech recogniser
(tests/assets/intelligibility.py) picks what it hears out of the closed set of the messages the
game says. Exit code 1 when it picks another message (or none).

The game's voice is heard over the table's sounds; the recogniser, unlike a listener, cannot pick
one voice out of two at once (the message comes with the "ball ready" phrase), so it hears the
message on its own.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets"))
import intelligibility  # noqa: E402

SAID = "The settings file is damaged. It was moved aside. The game uses its default settings."
# What the game says of its other messages: the recogniser chooses among all of them.
OTHERS = [
    "The settings file cannot be read. The game uses its default settings, and leaves the file as it is.",
    "The settings cannot be saved. The game goes on, and changes last until it ends.",
    "A sound file of the game is missing or damaged, and the game must end.",
    "A sound of the table is damaged, and the game must end.",
    "The table file is damaged, and the game must end.",
    "The table file cannot be read, and the game must end.",
    "The table is broken, and the game must end.",
    "An unexpected error has occurred, and the game must end.",
    "The keyboard could not be opened.",
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--model", default="/usr/share/pocketsphinx/model/en-us")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        keys = os.path.join(work, "keys.txt")
        with open(keys, "w") as f:
            f.write("# no key\n")

        def run(name, settings):
            config = os.path.join(work, name, "config", "zem-pinball")
            os.makedirs(config)
            if settings is not None:
                with open(os.path.join(config, "settings.toml"), "w") as f:
                    f.write(settings)
            env = dict(os.environ, XDG_CONFIG_HOME=os.path.dirname(config),
                       XDG_DATA_HOME=os.path.join(work, name, "data"))
            trace = os.path.join(work, name, "trace.txt")
            render = os.path.join(work, name, "render.wav")
            done = subprocess.run([args.program, "--headless", "--keys", keys, "--trace", trace, "--render",
                                   render, "--until", "9000", "--table", "1-meadow"],
                                  env=env, capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError("the run failed (%d): %s" % (done.returncode, done.stderr))
            return trace, render

        try:
            trace, render = run("message", "[GameMode\nthis is not = toml\n")
            _, quiet = run("quiet", None)
        except RuntimeError as e:
            print("heard_message: %s" % e)
            return 1
        with open(trace) as f:
            lines = f.read().splitlines()
        starts = [int(l.split()[0]) for l in lines if re.match(r"^\d+ play b\d+ speech ", l)]
        if not any(l.split(" ", 2)[1] == "message" for l in lines) or len(starts) != 1:
            print("heard_message: expected one message said by the game's voice; trace:\n" + "\n".join(lines))
            return 1
        cut = os.path.join(work, "said.wav")
        subprocess.run(["sox", "-m", "-v", "1", render, "-v", "-1", quiet, cut, "trim",
                        "%.3f" % (starts[0] / 1000.0), "6", "remix", "-"], check=True)
        texts = sorted({intelligibility.words_of(t) for t in [SAID] + OTHERS})
        grammar = os.path.join(work, "messages.jsgf")
        intelligibility.write_grammar(grammar, texts)
        intelligibility.start_worker(args.model, grammar, intelligibility.EXTRA_WORDS)
        heard = intelligibility.hear((cut, None))
    expected = intelligibility.words_of(SAID)
    print("said  \"%s\"\nheard \"%s\"" % (expected, heard))
    return 0 if heard == expected else 1


if __name__ == "__main__":
    sys.exit(main())
