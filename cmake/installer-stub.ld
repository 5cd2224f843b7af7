/* The installer stub's sections: as few as the program needs, so that the
   headers fit in the file's first 512 bytes, and the read-only parts in one
   section, so that they round up to the file's 512-byte steps once.
   - .text: the code, then the constant data, then the imports. The loader
     writes the import address table when it binds the imports, whatever
     the section's rights (it lies in read-only data in the usual layout of
     Microsoft's linker too); the header's import directory and import
     address table entries point into the section (below). The imports have
     no lookup tables: a descriptor's OriginalFirstThunk is zero, and the
     loader reads the names from the address table itself before it
     overwrites it (as Borland's linkers have always laid imports out); only
     binding the image beforehand needs the lookup tables, and the stub is
     never bound.
   - .bss: the uninitialised data, no file bytes.
   - .rsrc: the resources, last: sfxpack rewrites that section when it adds
     its own resources.
   The stub has no C runtime: no initialised writable data, no TLS, no .CRT
   tables, no destructor list, no exception tables, no relocations. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    /* The constructors runtime/entry.cpp calls, between -1 and 0. */
    ___CTOR_LIST__ = .;
    __CTOR_LIST__ = .;
    LONG (-1);
    KEEP (*(.ctors));
    KEEP (*(.ctor));
    KEEP (*(SORT_BY_NAME(.ctors.*)));
    LONG (0);
    *(.rdata)
    *(SORT(.rdata$*))
    /* The imports: the descriptors and their null terminator, the address
       table, the names, in the order the linker sorts their pieces by (the
       lookup tables, .idata$4, are discarded below). The linker fills the
       header's import directory from the symbols named after the pieces
       (which it would otherwise find only in a section named .idata), as
       addresses relative to the image. */
    . = ALIGN(4);
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    __IAT_start__ = .;
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  /DISCARD/ :
  {
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    /* The imports' lookup tables: the descriptors' references to them
       become zero. */
    *(.idata$4)
  }
}
