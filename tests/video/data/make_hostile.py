#!/usr/bin/env python3
"""Writes the hostile frames kept beside the tests (run from this folder)."""
import struct

MASK = 0x3C5A7E91


def le(*words):
    return b"".join(struct.pack("<I", w & 0xFFFFFFFF) for w in words)


PAYLOAD = bytes((0x40 + 7 * i) & 0xFF for i in range(64))  # no prefix, no start codes
FIVE = bytes([5, 6, 7, 8, 9])       # kind A without a checksum
TEXT_TAGS = le(101 ^ MASK, 202 ^ MASK, 303 ^ MASK, 404 ^ MASK)
FLIP_TAG = le(21, 32, 43, 54)


def text_frame(block, size=None):
    return FIVE + PAYLOAD + block + le(len(block) if size is None else size)


def flip_frame(block, size=None):
    return PAYLOAD + block + le(len(block) if size is None else size) + FLIP_TAG


def checked(body):
    return body + le(sum(body[i] for i in range(0, max(len(body) - 8, 0), 8)))


frames = {
    # Text trailer size S just below the frame length: the block would start before the frame.
    "text_size_past_start.bin": FIVE + PAYLOAD + le(len(FIVE + PAYLOAD) + 3),
    # Text length L inside its range but far beyond the block.
    "text_length_past_block.bin": text_frame(TEXT_TAGS + le(30000) + le(0) * 4),
    # Mask length M inside its range but beyond the block.
    "text_masks_past_block.bin": text_frame(TEXT_TAGS + le(2) + b"ab" + le(9000) + le(0) * 2),
    # Text lengths out of range: the text is not skipped, so the mask length is read where
    # the text length is, and is out of range too. The block is parsed (and removed) but
    # no masks are taken, though a mask block follows where a valid L = 0 would put it.
    "text_length_negative.bin": text_frame(TEXT_TAGS + le(0xFFFFFFFF) + le(48) + le(0, 0, 1) + le(0) * 5
                                           + le(0, 0, 8, 8) + le(0)),
    "text_length_at_limit.bin": text_frame(TEXT_TAGS + le(40960) + le(48) + le(0, 0, 1) + le(0) * 5
                                           + le(0, 0, 8, 8) + le(0)),
    # Block of only its tags: L would be read past the block.
    "text_block_only_tags.bin": text_frame(TEXT_TAGS),
    # Flip trailer size S far beyond the frame.
    "flip_size_past_start.bin": PAYLOAD + le(0xFFFFFFF0) + FLIP_TAG,
    # Flip inner offset T pointing far outside the frame.
    "flip_offset_out_of_range.bin": flip_frame(le(101, 202, 303, 404, 0, 0x7FFFFFF0) + le(0) * 4),
    # Flip mask length M within 10240 but past the block.
    "flip_masks_past_block.bin": flip_frame(le(101, 202, 303, 404, 0, 0, 10000) + le(0) * 4),
    # Flip block whose inner tags do not match: flip on, nothing taken or removed.
    "flip_inner_tags_wrong.bin": flip_frame(le(101, 202, 303, 405, 0, 0, 48) + le(0, 0, 1) + le(0) * 5
                                            + le(0, 0, 8, 8)),
    # Flip tags on a frame too short to hold the size word.
    "flip_tags_only.bin": b"\x40\x41" + FLIP_TAG,
    # Chain trailer whose size runs past the frame.
    "chain_size_past_start.bin": PAYLOAD + le(0) + le(0xFFFFFF00) + le(1000, 1001, 1002, 1003)
    + le(142, 153, 164, 175),
    # Chain trailer that would remove the whole frame.
    "chain_removes_everything.bin": bytes(20) + le(20) + le(1000, 1001, 1002, 1003)
    + le(142, 153, 164, 175),
    # A VOL header cut short, in extended VOL mode (prefix 0..4, no valid checksum needed).
    "vol_truncated.bin": checked(bytes([0, 1, 2, 3, 4]) + b"\x00\x00\x01\x20\x08" + bytes(4)),
}

for name, data in frames.items():
    with open(name, "wb") as f:
        f.write(data)
