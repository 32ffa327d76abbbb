/* Q_VANTO.COM and the DOS test programs: a flat image that DOS loads at
   offset 0x100 of one 64 KB segment (CS = DS = ES = SS). */
OUTPUT_FORMAT(binary)
ENTRY(com_entry)

/* DOSBox loads only the first 65,279 bytes of a .COM; keep everything,
   stacks included, well inside the segment. */
SEGMENT_LIMIT = 0xF000;
IMAGE_LIMIT = 32 * 1024;

/* The program segment prefix that DOS builds in front of the image. */
psp = 0;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.com_entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        init_array_end = .;
    }
    .data : { *(.data .data.*) }
    image_end = .;

    .bss (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.* COMMON)
        bss_end = .;
    }

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(image_end - 0x100 <= IMAGE_LIMIT, "the .COM image is larger than 32 KB")
ASSERT(bss_end <= SEGMENT_LIMIT, "image, .bss and stacks pass 0xF000")
