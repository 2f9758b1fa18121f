#!/usr/bin/env python3
"""The call stacks in the programs' logs name each function with its namespaces and classes, and the
source line of each call: a model of the item list whose texture is missing writes the run's first call
stack, and the frames from the image load down to the item list are there, named and lined. All three
programs (the x87 one where it can run)."""
import os
import re

from client_e2e import start_game
from harness import ROOT, X87_PROGRAM, Failure, Skip, run_tests, wait_until, x87_unavailable

# The shipped placeholder model with a texture that is not there.
with open(os.path.join(ROOT, "data", "items", "placeholder.mbm")) as f:
    BROKEN_MODEL = f.read().replace("placeholder.bmp", "missing.bmp")
BROKEN_LIST = {"data/items/items.txt": "3000\n1 broken.mbm\n", "data/items/broken.mbm": BROKEN_MODEL}
# Each back end words its failure its own way.
FAILURE = re.compile(r"Failed to load image\W+data\\items\\missing\.bmp\W*\n  -call stack:\n")
# Frames of that stack, in order: (function, its source file).
FRAMES = [
    ("G::Texture::Load", None),  # each back end's own file
    ("MBMLoader::ParseTexture", "GBMesh_LoadMBM.cpp"),
    ("G::Model::Load", "GBMesh_Bone.cpp"),
    ("QUOR::RenderObjects::ReadItemLine", "QuorRenderObjects.cpp"),
    ("QUOR::InitRenderers", "QuorRenderer.cpp"),
    ("SceneManager::Update", "SceneManager.cpp"),
]


def stack_of(errors):
    """The lines of the missing texture's call stack in _error.txt."""
    failure = FAILURE.search(errors)
    if not failure:
        raise Failure("no call stack for the missing texture in _error.txt:\n" + errors[-3000:])
    start = failure.end()
    end = errors.find("\n\n", start)
    return errors[start:end].split("\n")


def names_functions_and_lines(exe):
    with start_game(exe, None, extra_files=BROKEN_LIST) as program:
        module = os.path.splitext(exe)[0]
        wait_until("the missing texture's call stack",
                   lambda: program.exists("_error.txt") and "RunProgram" in program.read("_error.txt"),
                   60 * program.timeout_scale)
        lines = stack_of(program.read("_error.txt"))
        at = 0
        for function, source in FRAMES:
            file = re.escape(source) if source else r"[^\\]+"
            pattern = re.compile(rf"   {re.escape(module)}: {re.escape(function)} - .*\\{file} - Line \d+$")
            found = next((i for i in range(at, len(lines)) if pattern.match(lines[i])), None)
            if found is None:
                raise Failure(f"no frame of {function} ({source or 'its file'}, a line) after frame {at} of the "
                              "stack:\n" + "\n".join(lines))
            at = found + 1


def x87_names_functions_and_lines():
    reason = x87_unavailable()
    if reason:
        raise Skip(f"the x87 program cannot run here: {reason}")
    names_functions_and_lines(X87_PROGRAM)


if __name__ == "__main__":
    run_tests([
        ("names_functions_and_lines[vantrel-d3d9.exe]", lambda: names_functions_and_lines("vantrel-d3d9.exe")),
        ("names_functions_and_lines[vantrel-gl.exe]", lambda: names_functions_and_lines("vantrel-gl.exe")),
        ("x87_names_functions_and_lines", x87_names_functions_and_lines),
    ])
