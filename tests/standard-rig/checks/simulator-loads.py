#!/usr/bin/python3
"""The rig's device file is one the simulator loads too: the network
library given as the first argument accepts the device file given second
(NETCTL_LoadDeviceFile returns its device count). A library of the other
word size (the 32-bit build), or one built with ThreadSanitizer (whose
runtime cannot be loaded into a running program), cannot be loaded here:
skipped."""
import ctypes
import struct
import sys

library_path, device_file = sys.argv[1], sys.argv[2]
with open(library_path, "rb") as f:
    elf_class = f.read(5)[4]  # 1: 32-bit, 2: 64-bit
if elf_class != {4: 1, 8: 2}[struct.calcsize("P")]:
    print("SKIPPED: %s is not of this Python's word size" % library_path)
    sys.exit(77)
try:
    library = ctypes.CDLL(library_path)
except OSError as error:
    if "libtsan" in str(error):
        print("SKIPPED: %s needs the ThreadSanitizer runtime at start: %s" % (library_path, error))
        sys.exit(77)
    raise
library.NETCTL_LoadDeviceFile.argtypes = [ctypes.c_char_p]
count = library.NETCTL_LoadDeviceFile(device_file.encode())
print("the simulator loaded %d device(s) from %s" % (count, device_file))
sys.exit(0 if count > 0 else 1)
