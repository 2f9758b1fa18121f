#!/usr/bin/env python3
"""The call stacks in the programs' logs name each function with its namespaces and classes, and the
source line of each call: a model of the item list whose texture is missing writes the run's first call
stack, and the frames from the image load down to the item list are there, named and lined, each frame
of the calls below at the line of its call in the source. All three programs (the x87 one where it can
run)."""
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
    ("MBMLoader::ParseMesh", "GBMesh_LoadMBM.cpp"),
    ("MBMLoader::ParseConstruct", "GBMesh_LoadMBM.cpp"),
    ("G::Model::Load", "GBMesh_Bone.cpp"),
    ("QUOR::RenderObjects::ReadItemLine", "QuorRenderObjects.cpp"),
    ("QUOR::InitRenderers", "QuorRenderer.cpp"),
    ("SceneManager::Update", "SceneManager.cpp"),
]


# Frames whose line is checked, where the stack holds them: function -> (the start of its definition, the
# text of the call it makes towards the failed load). A frame's line is that of the call it made in its
# own code, also where that call lies in code inlined into it: the line of the inlined call then (the
# texture is loaded in ParseChunk, inlined into ParseMesh; d3d9 and OpenGL inline the logging each its own
# way). Both lines are found in the source the frame names, so that they follow edits.
CALLS = {
    "LogRepeats::WriteWithCallStack": ("void WriteWithCallStack(", "GetCallStack()"),
    "WriteRepeatedWithCallStack": ("inline void WriteRepeatedWithCallStack(", "repeats->WriteWithCallStack("),
    "ReportFailedLoad": ("void ReportFailedLoad(", "WriteRepeatedWithCallStack("),
    "LogFailedLoad": ("void LogFailedLoad(", "WriteRepeatedWithCallStack("),
    "G::Texture::Load": ("bool Texture::Load(", "return LoadFile("),
    "MBMLoader::ParseTexture": ("void MBMLoader::ParseTexture(", "texture->Load("),
    "MBMLoader::ParseMesh": ("void MBMLoader::ParseMesh(", "ParseChunk(mesh)"),
    "MBMLoader::ParseConstruct": ("bool MBMLoader::ParseConstruct(", "ParseMesh()"),
    "G::Model::Load": ("bool Model::Load(", "LoadMBM(path,"),
    "QUOR::RenderObjects::ReadItemLine": ("void RenderObjects::ReadItemLine(", "LoadItemModel(model,"),
}
FRAME = re.compile(r"   [^:]+: (?P<function>.+?) - (?P<file>.+\\code\\.+?) - Line (?P<line>\d+)$")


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
        # Every checked frame at its call's line: the load's frames above that are in CALLS, and the frame
        # that asked for the stack, whichever function the logging's inlining left there (the x87 program's
        # stack starts with it, the others' with GetCallStack).
        wrong = [fault for fault in map(misplaced_line, lines) if fault]
        frames = [match["function"] for match in map(FRAME.match, lines) if match]
        if frames[:1] == ["GetCallStack"]:
            frames = frames[1:]
        if not frames or frames[0] not in CALLS:
            wrong.append("the frame that asked for the stack is not one whose line is checked")
        if wrong:
            raise Failure("; ".join(wrong) + "\n" + "\n".join(lines))


def call_line(path, definition, call):
    """The line number of the first call text after the start of the definition in the source file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        source = f.read().split("\n")
    start = next((n for n, text in enumerate(source) if definition in text), None)
    if start is None:
        raise Failure(f"{path} holds no {definition!r}: the test's table is out of date")
    found = next((n for n in range(start, len(source)) if call in source[n]), None)
    if found is None:
        raise Failure(f"{path} holds no {call!r} after {definition!r}: the test's table is out of date")
    return found + 1


def misplaced_line(frame):
    """What is wrong with a checked frame's line (None: nothing, or a frame that is not checked)."""
    match = FRAME.match(frame)
    if not match or match["function"] not in CALLS:
        return None
    # The path the program was built from, under code/ in this tree.
    path = os.path.join(ROOT, "code", *match["file"].rsplit("\\code\\", 1)[1].split("\\"))
    definition, call = CALLS[match["function"]]
    expected = call_line(path, definition, call)
    if int(match["line"]) != expected:
        return f"{match['function']} prints line {match['line']}, its call {call!r} is on line {expected}"
    return None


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
