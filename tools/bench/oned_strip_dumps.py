"""What the two strip tools share: their common arguments, the corpus
scorer's conventions and one image's strips as oned_engine_scan
--dump-strips writes them."""
import argparse
import importlib.util
import os
import subprocess

ONE_D = ("codabar", "code128", "code39", "code93", "ean13", "ean8", "itf", "upca", "upce")


def argument_parser():
    """CORPUS SCAN_TOOL, --models (without it the embedded models answer) and
    --scorer; a tool adds its own arguments after these."""
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("scan_tool")
    ap.add_argument("--models")
    ap.add_argument("--scorer", default="/work/shared/tools/score.py")
    return ap


def scorer(path):
    """The corpus scorer loaded as a module (its corpus listing and text
    conventions)."""
    location = importlib.util.spec_from_file_location("score", path)
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    return module


def dump_strips(scan_tool, models, image, dump):
    """Runs the engine on one image with its strips dumped into `dump` (an
    existing directory); returns strips.txt's lines split into
    [index, accepted, format, text] (text missing when empty)."""
    command = [scan_tool, "--dump-strips=" + dump, image]
    if models:
        command.insert(1, "--models=" + models)
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    log = os.path.join(dump, "strips.txt")
    if not os.path.exists(log):
        return []
    with open(log) as lines:
        return [line.rstrip("\n").split(" ", 3) for line in lines]
