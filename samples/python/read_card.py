#!/usr/bin/env python3
"""read_card: a minimal Python host of the kxcard library (standard library only).

Loads the library with ctypes, calls TestConnect, then KX_ReadCard with a
buffer of KX_RESULT_BUFFER_SIZE bytes, decodes the result text from GBK and
prints it with its main members. Exit status 0 when the card was read.

    python read_card.py [LIBRARY]

LIBRARY defaults to kxcard.dll (Windows; a 32-bit Python is needed for the
32-bit DLL) or libkxcard.so in the current folder. The library reads
hsmconfig.ini and loads the reader drivers from its own folder.
"""
import ctypes
import json
import os
import struct
import sys
import threading

# KX_RESULT_BUFFER_SIZE of kxcard.h: the library writes the whole text
# without a length limit.
RESULT_BUFFER_SIZE = 20480

# The sample's own lock keeps its output in order; the library itself lets
# overlapping calls from any thread take turns.
_call_lock = threading.Lock()


def load(path):
    """The library with its two exports declared."""
    if os.name == "nt":
        # kxcard.dll: KX_ReadCard is stdcall (WINAPI); TestConnect takes no
        # arguments, so either convention calls it.
        library = ctypes.WinDLL(path)
    else:
        library = ctypes.CDLL(path)
    library.KX_ReadCard.argtypes = [ctypes.c_char_p]
    library.KX_ReadCard.restype = ctypes.c_int
    library.TestConnect.argtypes = []
    library.TestConnect.restype = ctypes.c_int
    return library


def test_connect(library):
    with _call_lock:
        return library.TestConnect()


def read_card(library):
    """The code and the result text, decoded from GBK."""
    buffer = ctypes.create_string_buffer(RESULT_BUFFER_SIZE)
    with _call_lock:
        code = library.KX_ReadCard(buffer)
    return code, buffer.value.decode("gbk")


def main():
    if os.name == "nt" and struct.calcsize("P") != 4:
        print("read_card: kxcard.dll is 32-bit: run this script with a 32-bit Python",
              file=sys.stderr)
        return 2
    default = "kxcard.dll" if os.name == "nt" else "libkxcard.so"
    path = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else default)
    try:
        library = load(path)
    except OSError as error:
        print(f"read_card: cannot load {path}: {error}", file=sys.stderr)
        return 2

    print(f"TestConnect: {test_connect(library)}", flush=True)
    code, text = read_card(library)
    print(f"KX_ReadCard: {code}")
    print(f"Result: {text}", end="" if text.endswith("\n") else "\n")
    try:
        document = json.loads(text)
    except ValueError as error:
        print(f"read_card: the result is not a JSON text: {error}", file=sys.stderr)
        return 1
    success = document.get("Success") is True
    print(f"Success: {'true' if success else 'false'}")
    print(f"Message: {document.get('Message', '')}")
    # errcode is in the text on failure only; it equals the return value.
    print(f"errcode: {code}")
    for name in ("Name", "IDNum", "CardNum"):
        if name in document:
            print(f"{name}: {document[name]}")
    sys.stdout.flush()
    return 0 if code == 0 and success else 1


if __name__ == "__main__":
    sys.exit(main())
