# The tests left out of the Windows build, each with its reason: the one list.
# PROGRAM: a test program not built; SOURCE: a test source not compiled;
# CASES: GoogleTest patterns not registered.
# scripts/build-windows.sh prints the list (windows-left-out.txt).
set(PEXA_WINDOWS_LEFT_OUT
  PROGRAM test_pexa_cli "starts pexa with a simulation hook preloaded (LD_PRELOAD): pexa.exe runs under Wine in the test same_bytes_as_linux instead (scripts/compare_platforms.sh)"
  SOURCE AviKilledWriterTest.cpp "kills a forked writer process mid-file (fork, SIGKILL, poll on a pipe): the Windows form would need the writer as a program of its own"
  CASES SimDeviceFile.MediaPathsAreRelativeToTheDeviceFile "the fixtures (drive Z:) and the temporary folder (drive C:) lie on different drives under Wine: no relative path leads from one to the other"
  CASES Disconnect.StopsStillWorkAndLeaveNothingBehind "counts the process's open files while a download runs: under Wine the process's handle count (GetProcessHandleCount) did not show the download's file"
  CASES FileIoTest.FullDeviceReportsDiskFull "writes to /dev/full, a device Windows lacks: the full disk under Wine is the small tmpfs of the AVI disk-full tests"
  CASES PlainWriterTest.RealFullDeviceShowsOnlyItemsBeyondTheStreamBuffer "writes to /dev/full, a device Windows lacks: the full disk under Wine is the small tmpfs of the AVI disk-full tests"
  CASES TimeConversion.UtcPlusEight "sets TZ inside the process, which the zone of a Windows process does not follow (the system's zone decides there): the test LocalZone.Shanghai runs the same conversions with the zone set for Wine"
  CASES SessionDataPath.AFullDiskAtTheStopIsReportedBeforeItReturns "writes to /dev/full, a device Windows lacks: the full disk under Wine is the small tmpfs of the plain writer's disk-full tests"
  CASES Faults/PlainWriterRealFaultTest.*/SizeLimit* "lowers the process's file-size limit (RLIMIT_FSIZE, SIGXFSZ), which Windows lacks: the small-disk cases run"
  SOURCE AviWriterPipeTest.cpp "named pipes (mkfifo): Windows has none in the file system"
  SOURCE SessionPipeTest.cpp "named pipes (mkfifo) and FIONREAD: the plain writer's bounded pipe writes are tested under Wine by PlainWriterPipeTest"
  SOURCE DiskFillingTest.cpp "fills the disk through the process's file-size limit (RLIMIT_FSIZE, SIGXFSZ): the full disk under Wine is the small tmpfs of the AVI disk-full tests"
)

set(PEXA_WINDOWS_LEFT_OUT_PROGRAMS)
set(PEXA_WINDOWS_LEFT_OUT_SOURCES)
set(PEXA_WINDOWS_LEFT_OUT_CASES)
set(lines "")
list(LENGTH PEXA_WINDOWS_LEFT_OUT count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET PEXA_WINDOWS_LEFT_OUT ${i} kind)
  list(GET PEXA_WINDOWS_LEFT_OUT ${j} name)
  list(GET PEXA_WINDOWS_LEFT_OUT ${k} reason)
  if(kind STREQUAL "PROGRAM")
    list(APPEND PEXA_WINDOWS_LEFT_OUT_PROGRAMS ${name})
  elseif(kind STREQUAL "SOURCE")
    list(APPEND PEXA_WINDOWS_LEFT_OUT_SOURCES ${name})
  else()
    list(APPEND PEXA_WINDOWS_LEFT_OUT_CASES ${name})
  endif()
  string(APPEND lines "${name}: ${reason}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/windows-left-out.txt "${lines}")
