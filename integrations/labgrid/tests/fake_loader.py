#!/usr/bin/python3
"""Stands in for a loader: writes how it was started (arguments, folder,
C6X_TRACE, what standard input is) as JSON to the file that
C6X_FAKE_LOADER_RECORD names, then ends with exit code 0 and no result
file."""
import json
import os
import sys

with open(os.environ["C6X_FAKE_LOADER_RECORD"], "w", encoding="utf-8") as record:
    json.dump({"argv": sys.argv[1:], "cwd": os.getcwd(),
               "trace": os.environ.get("C6X_TRACE"),
               "stdin": os.readlink("/proc/self/fd/0")}, record)
print("Loading File: stand-in\r\nWriting 1\rWriting 2")
