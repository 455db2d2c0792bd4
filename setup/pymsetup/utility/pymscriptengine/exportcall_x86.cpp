// PymCallExport for 32-bit x86 (itself cdecl): see exportcall.h.
#include "exportcall.h"

// Zeroed slack is pushed first, then the arguments from last to first. With count 3 the pointer
// starts 12 bytes above a 16-byte boundary, so three pushes land on it. Nothing after the call
// writes EAX, so fn's result passes straight through.
asm(R"(
    .text
    .globl _PymCallExport
    .def _PymCallExport; .scl 2; .type 32; .endef
_PymCallExport:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi        /* args */
    movl 16(%ebp), %ecx        /* count */
    /* 64 bytes of slack plus the arguments, placed so the stack is 16-byte aligned at the call. */
    leal (,%ecx,4), %edx
    movl %esp, %eax
    subl $64, %eax
    subl %edx, %eax
    andl $-16, %eax
    addl %edx, %eax
    addl $64, %eax
    movl %eax, %esp
    movl $16, %ebx
1:  pushl $0
    decl %ebx
    jnz 1b
2:  testl %ecx, %ecx
    jz 3f
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jmp 2b
3:  call *8(%ebp)
    /* Whatever the callee popped, the frame gives the stack pointer back. */
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
