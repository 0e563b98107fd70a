#!/usr/bin/python3
"""How well a listener understands the game's spoken phrases.

A speech recogniser (pocketsphinx, US English model) hears every phrase of a list, padded with
silence and resampled to 16 kHz, and has to pick its text out of the closed set of all the
list's texts (a JSGF grammar). A phrase counts as understood when the recogniser picks its own
text. Every miss is printed with what was heard instead, then the share understood per group.

  intelligibility.py LIST [--min PERCENT] [--jobs N] [--model DIR] [--rate TENTHS --stretch TOOL]

With --rate, the recogniser hears the clips as the game plays them at that speech rate: TOOL
(speech_stretch, built beside the tests) stretches them into a temporary folder first.

LIST holds one phrase a line: "<wav file>\t<text>\t<name>" (the build writes it). The exit code
is 1 when fewer than PERCENT % of the phrases are understood, 2 when the list cannot be read.
"""
import argparse
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile

PAD_SECONDS = 0.4
RATE = 16000

# Words of the game that the recogniser's dictionary lacks, with their pronunciations.
EXTRA_WORDS = {
    "zem": "Z EH M",
    "vantor": "V AE N T ER",
}

_decoder = None
_pad = bytes(2 * int(PAD_SECONDS * RATE))  # 16-bit samples of silence


def words_of(text):
    """The text as the recogniser spells it: lower case, words only."""
    return " ".join(re.findall(r"[a-z0-9']+", text.lower()))


def group_of(name):
    name = name[len("sounds/"):] if name.startswith("sounds/") else name
    if name.startswith("numbers/"):
        return "numbers"
    if name.startswith("letter_"):
        return "letters"
    if name.startswith("Menu/"):
        return "menus"
    if "parts/" in name:
        return "spoken parts"
    return "announcements"


def write_grammar(path, texts):
    with open(path, "w", encoding="ascii") as f:
        f.write("#JSGF V1.0;\ngrammar phrases;\npublic <phrase> = ")
        f.write(" | ".join("( %s )" % t for t in texts))
        f.write(" ;\n")


def start_worker(model, grammar, words):
    global _decoder
    import pocketsphinx

    config = pocketsphinx.Decoder.default_config()
    config.set_string("-hmm", os.path.join(model, "en-us"))
    config.set_string("-dict", os.path.join(model, "cmudict-en-us.dict"))
    config.set_string("-logfn", os.devnull)
    decoder = pocketsphinx.Decoder(config)
    for word, phones in words.items():
        decoder.add_word(word, phones, 0)
    decoder.set_jsgf_file("phrases", grammar)
    decoder.set_search("phrases")
    _decoder = decoder


def hear(job):
    """What the recogniser hears in wav ("" for nothing), or an error text starting with '!'."""
    wav, setup = job
    if _decoder is None:
        start_worker(*setup)
    # -R: the resampler's dither repeats from run to run, so the same file is always heard alike.
    sox = subprocess.run(
        ["sox", "-R", wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r", str(RATE),
         "-"],
        capture_output=True)
    if sox.returncode != 0:
        return "!" + sox.stderr.decode(errors="replace").strip()
    _decoder.start_utt()
    _decoder.process_raw(_pad + sox.stdout + _pad, False, True)
    _decoder.end_utt()
    hyp = _decoder.hyp()
    return words_of(hyp.hypstr) if hyp is not None else ""


def read_list(path):
    phrases = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            fields = line.split("\t")
            if len(fields) != 3 or not words_of(fields[1]):
                raise ValueError("%s:%d: expected \"<wav>\\t<text>\\t<name>\"" % (path, number))
            phrases.append((fields[0], words_of(fields[1]), fields[2]))
    return phrases


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("list")
    parser.add_argument("--min", type=float, default=95.0, help="percent that must be understood")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--model", default="/usr/share/pocketsphinx/model/en-us")
    parser.add_argument("--grammar", default=None, help="where to write the grammar")
    parser.add_argument("--rate", type=int, default=10, help="speech rate in tenths (10: as recorded)")
    parser.add_argument("--stretch", default=None, help="the program that stretches the clips")
    args = parser.parse_args()
    if args.rate != 10:
        if not args.stretch:
            print("intelligibility: --rate needs --stretch", file=sys.stderr)
            return 2
        with tempfile.TemporaryDirectory(prefix="zem-rate-") as folder:
            stretched = os.path.join(folder, "list.tsv")
            with open(args.list, "rb") as source, open(stretched, "wb") as out:
                if subprocess.run([args.stretch, str(args.rate), folder], stdin=source,
                                  stdout=out).returncode != 0:
                    print("intelligibility: the clips could not be stretched", file=sys.stderr)
                    return 2
            print("speech rate    %.1fx" % (args.rate / 10.0))
            return measure(args, stretched, args.grammar or args.list + ".%d.jsgf" % args.rate)
    return measure(args, args.list, args.grammar or args.list + ".jsgf")


def measure(args, list_path, grammar):

    try:
        phrases = read_list(list_path)
    except (OSError, ValueError) as e:
        print("intelligibility: %s" % e, file=sys.stderr)
        return 2
    if not phrases:
        print("intelligibility: %s holds no phrase" % args.list, file=sys.stderr)
        return 2

    texts = sorted({text for _, text, _ in phrases})
    write_grammar(grammar, texts)

    setup = (args.model, grammar, EXTRA_WORDS)
    try:
        with multiprocessing.Pool(args.jobs) as pool:
            heard = pool.map(hear, [(wav, setup) for wav, _, _ in phrases], chunksize=4)
    except RuntimeError as e:
        print("intelligibility: the recogniser could not start (%s); is every word of the phrases in "
              "its dictionary or in EXTRA_WORDS?" % e, file=sys.stderr)
        return 2

    groups = {}
    misses = 0
    errors = 0
    for (wav, text, name), got in zip(phrases, heard):
        ok = got == text
        total, understood = groups.get(group_of(name), (0, 0))
        groups[group_of(name)] = (total + 1, understood + ok)
        if got.startswith("!"):
            errors += 1
            print("ERROR %s: %s" % (name, got[1:]))
        elif not ok:
            misses += 1
            print("MISS  %-28s said \"%s\", heard \"%s\"" % (name, text, got))

    understood = len(phrases) - misses - errors
    for group in sorted(groups):
        total, ok = groups[group]
        print("%-14s %3d of %3d" % (group, ok, total))
    share = 100.0 * understood / len(phrases)
    print("understood     %3d of %3d (%.1f %%, at least %.1f %% needed)"
          % (understood, len(phrases), share, args.min))
    return 0 if share >= args.min and errors == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
