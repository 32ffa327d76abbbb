/* The first instructions of the .COM: DOS enters at CS:0100 with
   CS = DS = ES = SS, the direction flag undefined and only SP set. */
        .code16
        MAIN_STACK_SIZE = 4096

        .section .text.com_entry, "ax", @progbits
        .globl com_entry
com_entry:
        cld
        /* DOS does not clear .bss; the stack lives there too, so this
           must come before the first push. */
        movw    $bss_start, %di
        movw    $bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        /* gcc's code addresses the stack through all of ESP. */
        movl    $main_stack_top, %esp
        calll   run_program

        .section .bss
        .balign 16
        .globl main_stack_top
main_stack:
        .skip   MAIN_STACK_SIZE
main_stack_top:
