/* Entries that the PC calls through its interrupt vectors, for code built
   with gcc -m16 (which needs DS = ES = SS = our segment, a clear
   direction flag and a 32-bit near call). */
        .code16
        IRQ_STACK_SIZE = 512

/* The receive interrupt. It may come while DOS or the BIOS runs on a stack
   of its own with only a few bytes to spare, so the interrupted SS:ESP is
   kept in memory (through CS, the only segment known here) and all saving
   happens on a private stack. Interrupts stay disabled throughout, so one
   save area suffices. */
        .section .text.rx_interrupt_entry, "ax", @progbits
        .globl rx_interrupt_entry
rx_interrupt_entry:
        movl    %esp, %cs:interrupted_stack
        movw    %ss, %cs:interrupted_stack + 4
        movw    %cs, %sp            /* SP is saved: free as a scratch register */
        movw    %sp, %ss
        movl    $irq_stack_top, %esp
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld
        calll   rx_interrupt
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        lssl    %cs:interrupted_stack, %esp
        iret

/* DOS's break handler (INT 23h), called from inside a DOS function that
   the program made, so SS is ours; the interrupted code is never resumed,
   so the main stack is simply taken over from its top. */
        .section .text.break_entry, "ax", @progbits
        .globl break_entry
break_entry:
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $main_stack_top, %esp
        cld
        calll   run_break_cleanup

/* DOS's critical-error handler (INT 24h): fail the DOS call that met the
   disk error, so that the program sees the error and stops its own way,
   with the port closed. DOS's handler would offer Abort, which ends the
   process with the receive interrupt still hooked. */
        .section .text.critical_error_entry, "ax", @progbits
        .globl critical_error_entry
critical_error_entry:
        movb    $3, %al             /* fail */
        iret

        .section .bss.irq_stack, "aw", @nobits
interrupted_stack:              /* ESP, then SS: the m16:32 layout that LSS reads */
        .skip   6
        .balign 16
        .skip   IRQ_STACK_SIZE
irq_stack_top:
