"""Replaces the edit lists of an MP4 or MOV movie's tracks, so a player plays pieces of them in the
order given. Only the movie box changes; the media stay where they are, so the movie box must come
after them (as FFmpeg writes it without +faststart)."""
import struct

CONTAINERS = {b"moov", b"trak", b"mdia"}


def boxes(data):
    """[[type, payload]] of the boxes in data."""
    out, i = [], 0
    while i + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[i:i + 8])
        head = 8
        if size == 1:
            size, head = struct.unpack(">Q", data[i + 8:i + 16])[0], 16
        elif size == 0:
            size = len(data) - i
        out.append([kind, data[i + head:i + size]])
        i += size
    return out


def box(kind, payload):
    if len(payload) + 8 < 2 ** 32:
        return struct.pack(">I4s", len(payload) + 8, kind) + payload
    return struct.pack(">I4sQ", 1, kind, len(payload) + 16) + payload


def first(items, kind):
    return next(p for k, p in items if k == kind)


def timescale(full_box):
    """The timescale of an mvhd or mdhd payload, version 0 or 1."""
    return struct.unpack(">I", full_box[12:16] if full_box[0] == 0 else full_box[20:24])[0]


def set_duration(full_box, at0, at1, value):
    """The payload with its duration field (at byte at0 in version 0, at1 in version 1) set."""
    q = bytearray(full_box)
    if q[0] == 0:
        struct.pack_into(">I", q, at0, value)
    else:
        struct.pack_into(">Q", q, at1, value)
    return bytes(q)


def media_start(track):
    """The media time the track's present edit list starts playing at (the encoder's priming)."""
    for kind, payload in track:
        if kind == b"edts":
            elst = first(boxes(payload), b"elst")
            wide = elst[0] == 1
            count = struct.unpack(">I", elst[4:8])[0]
            for k in range(count):
                if wide:
                    _, media = struct.unpack(">Qq", elst[8 + 20 * k:24 + 20 * k])
                else:
                    _, media = struct.unpack(">Ii", elst[8 + 12 * k:16 + 12 * k])
                if media >= 0:
                    return media
    return 0


def cut(movie, pieces):
    """movie (bytes) with every audio and video track playing pieces, [(seconds kept, from media
    second)], one after another."""
    out = []
    for kind, payload in boxes(movie):
        if kind == b"moov":
            payload = cut_moov(payload, pieces)
        out.append(box(kind, payload))
    return b"".join(out)


def cut_moov(moov, pieces):
    items = boxes(moov)
    movie_scale = timescale(first(items, b"mvhd"))
    longest = 0
    for item in items:
        if item[0] != b"trak":
            continue
        track = boxes(item[1])
        mdia = boxes(first(track, b"mdia"))
        handler = first(mdia, b"hdlr")[8:12]
        if handler not in (b"vide", b"soun"):
            continue
        scale, start = timescale(first(mdia, b"mdhd")), media_start(track)
        entries = [(round(keep * movie_scale), round(at * scale) + start) for keep, at in pieces]
        total = sum(d for d, _ in entries)
        elst = struct.pack(">B3xI", 0, len(entries)) + b"".join(
            struct.pack(">IiI", d, m, 0x10000) for d, m in entries)
        track = [[k, p] for k, p in track if k != b"edts"]
        track.insert(1, [b"edts", box(b"elst", elst)])
        for entry in track:
            if entry[0] == b"tkhd":
                entry[1] = set_duration(entry[1], 20, 28, total)
        item[1] = b"".join(box(k, p) for k, p in track)
        longest = max(longest, total)
    for item in items:
        if item[0] == b"mvhd":
            item[1] = set_duration(item[1], 16, 24, longest)
    return b"".join(box(k, p) for k, p in items)
