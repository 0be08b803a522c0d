#!/usr/bin/python3
"""The rig's device file is one the simulator loads too: the network
library given as the first argument accepts the device file given second
(NETCTL_LoadDeviceFile returns its device count)."""
import ctypes
import sys

library = ctypes.CDLL(sys.argv[1])
library.NETCTL_LoadDeviceFile.argtypes = [ctypes.c_char_p]
count = library.NETCTL_LoadDeviceFile(sys.argv[2].encode())
print("the simulator loaded %d device(s) from %s" % (count, sys.argv[2]))
sys.exit(0 if count > 0 else 1)
