# How the installer stub is built: freestanding, over runtime/ instead of
# the C and C++ runtime libraries, without exceptions and RTTI, for the
# smallest code (every installer carries the stub) that any i386 running
# Windows 95 or NT 4.0 can execute. The tools keep the normal build.
#
#   STUB_COMPILE_OPTIONS      every source the stub links is compiled with these
#   STUB_COMPILE_DEFINITIONS  and these
#   STUB_LINK_OPTIONS         the stub's own link
set(STUB_COMPILE_OPTIONS
    -Oz -march=i386
    -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -ffunction-sections -fdata-sections -flto
    -mpreferred-stack-boundary=2
    # No frame pointer, and a function called once kept as a call: 1.5 KiB
    # less of the stub (the decoder's file asks for its inlining back).
    -fomit-frame-pointer -fno-inline-functions-called-once)
# The codec and the checksum in the stub's forms: the decoder made for 32-bit
# registers (its one file compiled for speed, see lwc_decoder_32.cpp), the
# CRC table made at run time.
set(STUB_COMPILE_DEFINITIONS LWC_DECODER_SMALL CRC32_SMALL)
# No C runtime: no start files, no default libraries (runtime/ has the entry
# point), unused code and data dropped, no relocations (an .exe is loaded at
# its base address), no symbols; the sections laid out by the stub's own
# linker script (the constant data in .text, see installer-stub.ld).
set(STUB_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/installer-stub.ld)
set(STUB_LINK_OPTIONS
    -Oz -march=i386 -flto -mpreferred-stack-boundary=2
    -fomit-frame-pointer -fno-inline-functions-called-once
    -nostdlib -Wl,-e,_StubStartup -Wl,--gc-sections -Wl,--disable-reloc-section -s
    -Wl,-T,${STUB_LINKER_SCRIPT})
