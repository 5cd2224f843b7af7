// ___chkstk_ms: called by the compiler's code before it reserves a stack
// frame of a page (4 KiB) or more, with the frame's size in EAX. It touches
// every page of the new frame from the top down, so that the guard page
// grows the stack one page at a time. It changes no register; the caller
// moves ESP itself.
#if defined(__i386__)
asm(R"(
        .text
        .globl  ___chkstk_ms
        .def    ___chkstk_ms; .scl 2; .type 32; .endef
___chkstk_ms:
        pushl   %ecx
        pushl   %eax
        leal    12(%esp), %ecx          /* the caller's ESP before the call */
1:      cmpl    $0x1000, %eax
        jb      2f
        subl    $0x1000, %ecx
        orl     $0, (%ecx)
        subl    $0x1000, %eax
        jmp     1b
2:      subl    %eax, %ecx
        orl     $0, (%ecx)
        popl    %eax
        popl    %ecx
        ret
)");
#endif
