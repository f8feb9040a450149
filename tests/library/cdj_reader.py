#!/usr/bin/python3
"""Reads a CDJ USB stick back, on its own terms.

This reader knows the device database (PIONEER/rekordbox/export.pdb) and the track
analysis files (PIONEER/USBANLZ/.../ANLZ0000.DAT) from their byte layouts alone and
shares nothing with the application's writer. It checks every structural rule it
knows, decodes every row and section, and prints what it found as JSON on standard
output. At the first rule broken it prints "violation: ..." on standard error and
exits with status 1 (status 2 for a usage error).

    cdj_reader.py STICK            the whole stick: database, every analysis file,
                                   and the links between them and the audio files
    cdj_reader.py --pdb FILE       one database file
    cdj_reader.py --anlz FILE...   analysis files
"""

import json
import os
import struct
import sys

PAGE = 4096
HEAP_START = 0x28
HEAP_LIMIT = 4056  # heap bytes plus index bytes never pass this (4096 - 0x28)
TABLE_NAMES = {0: "tracks", 1: "genres", 2: "artists", 3: "albums", 4: "labels",
               5: "keys", 6: "colours", 7: "playlist_tree", 8: "playlist_entries"}
COLOUR_NAMES = ["Pink", "Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple"]
TRACK_STRING_SLOTS = 21
TRACK_FIXED_PART = 0x88


class Violation(Exception):
    pass


def fail(message):
    raise Violation(message)


def u8(data, at):
    return data[at]


def u16le(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32le(data, at):
    return struct.unpack_from("<I", data, at)[0]


def u16be(data, at):
    return struct.unpack_from(">H", data, at)[0]


def u32be(data, at):
    return struct.unpack_from(">I", data, at)[0]


def index_size(rows):
    """Bytes of row index at the page end: one 36-byte group per 16 rows."""
    return 0 if rows == 0 else 36 * ((rows - 1) // 16 + 1)


def align4(value):
    return (value + 3) & ~3


def all_zero(data, start, end):
    return not any(data[start:end])


def decode_utf16(units, where):
    """Code units to text; a lone or reversed surrogate is a violation."""
    out = []
    i = 0
    while i < len(units):
        unit = units[i]
        if 0xD800 <= unit <= 0xDBFF:
            if i + 1 >= len(units) or not 0xDC00 <= units[i + 1] <= 0xDFFF:
                fail(f"{where}: high surrogate without a low one")
            out.append(chr(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)))
            i += 2
            continue
        if 0xDC00 <= unit <= 0xDFFF:
            fail(f"{where}: low surrogate without a high one")
        out.append(chr(unit))
        i += 1
    return "".join(out)


def plain_ascii(text):
    return all(32 <= ord(c) <= 126 for c in text)


# ----------------------------------------------------------------------------------
# Device database


def read_pdb_string(page, at, limit, where):
    """One encoded text starting at `at` (page-relative), ending before `limit`.
    Returns (text, bytes used)."""
    if at >= limit:
        fail(f"{where}: string starts at {at}, past the row's end {limit}")
    kind = page[at]
    if kind == 0x40:
        if at + 4 > limit:
            fail(f"{where}: long text header cut off")
        length = u16le(page, at + 1)
        if page[at + 3] != 0:
            fail(f"{where}: long text pad byte is {page[at + 3]}")
        chars = length - 4
        if chars < 127:
            fail(f"{where}: long ASCII form used for {chars} characters")
        if at + length > limit:
            fail(f"{where}: long text of {length} bytes runs past the row")
        raw = bytes(page[at + 4:at + length])
        text = raw.decode("latin-1")
        if not plain_ascii(text):
            fail(f"{where}: long ASCII text holds a byte outside 32..126")
        return text, length, "long"
    if kind == 0x90:
        if at + 4 > limit:
            fail(f"{where}: UTF-16 header cut off")
        length = u16le(page, at + 1)
        if page[at + 3] != 0:
            fail(f"{where}: UTF-16 pad byte is {page[at + 3]}")
        if length < 6 or length % 2:
            fail(f"{where}: UTF-16 length {length} is not 2 x units + 6")
        if at + length > limit:
            fail(f"{where}: UTF-16 text of {length} bytes runs past the row")
        count = (length - 6) // 2
        units = [u16le(page, at + 4 + 2 * k) for k in range(count)]
        if 0 in units:
            fail(f"{where}: UTF-16 text holds a zero unit")
        if u16le(page, at + 4 + 2 * count) != 0:
            fail(f"{where}: UTF-16 text lacks its zero terminator")
        text = decode_utf16(units, where)
        if plain_ascii(text):
            fail(f"{where}: UTF-16 form used for plain ASCII text {text!r}")
        return text, length, "utf16"
    # short ASCII: kind = 2 x length + 3
    if kind % 2 == 0 or kind < 3:
        fail(f"{where}: unknown string kind byte 0x{kind:02x}")
    chars = (kind - 3) // 2
    if at + 1 + chars > limit:
        fail(f"{where}: short text of {chars} characters runs past the row")
    raw = bytes(page[at + 1:at + 1 + chars])
    text = raw.decode("latin-1")
    if not plain_ascii(text):
        fail(f"{where}: short ASCII text holds a byte outside 32..126")
    return text, 1 + chars, "short"


def decode_named_tail(page, start, name_at, limit, where):
    text, used, form = read_pdb_string(page, start + name_at, limit, where)
    return text, name_at + used


def decode_row(kind, page, start, limit, where):
    """Decodes one row. Returns (record, row length)."""
    def need(n):
        if start + n > limit:
            fail(f"{where}: row needs {n} bytes, only {limit - start} before the index")

    if kind == 0:
        need(TRACK_FIXED_PART)
        if u16le(page, start) != 0x24 or u16le(page, start + 2) != 0:
            fail(f"{where}: track row does not start with 24 00 00 00")
        for zero_at, width in ((0x04, 4), (0x0C, 4), (0x14, 4), (0x18, 2), (0x1A, 2), (0x24, 4),
                               (0x2C, 4), (0x56, 2), (0x5A, 2), (0x5C, 2)):
            if not all_zero(page, start + zero_at, start + zero_at + width):
                fail(f"{where}: track row field 0x{zero_at:02x} is not zero")
        record = {
            "sample_rate": u32le(page, start + 0x08),
            "file_size": u32le(page, start + 0x10),
            "artwork_id": u32le(page, start + 0x1C),
            "key_id": u32le(page, start + 0x20),
            "label_id": u32le(page, start + 0x28),
            "bitrate": u32le(page, start + 0x30),
            "track_number": u32le(page, start + 0x34),
            "tempo_x100": u32le(page, start + 0x38),
            "genre_id": u32le(page, start + 0x3C),
            "album_id": u32le(page, start + 0x40),
            "artist_id": u32le(page, start + 0x44),
            "id": u32le(page, start + 0x48),
            "disc_number": u16le(page, start + 0x4C),
            "play_count": u16le(page, start + 0x4E),
            "year": u16le(page, start + 0x50),
            "sample_depth": u16le(page, start + 0x52),
            "duration": u16le(page, start + 0x54),
            "colour_id": u8(page, start + 0x58),
            "rating": u8(page, start + 0x59),
        }
        offsets = [u16le(page, start + 0x5E + 2 * s) for s in range(TRACK_STRING_SLOTS)]
        strings = []
        forms = []
        expected = TRACK_FIXED_PART
        for slot, offset in enumerate(offsets):
            if offset != expected:
                fail(f"{where}: string slot {slot} at row offset {offset}, expected {expected}")
            text, used, form = read_pdb_string(page, start + offset, limit, f"{where} slot {slot}")
            strings.append(text)
            forms.append(form)
            expected = offset + used
        for slot in (0, 1, 2, 3, 4, 5, 8, 9, 13, 18):
            if strings[slot] != "":
                fail(f"{where}: string slot {slot} should be empty, holds {strings[slot]!r}")
        for slot in (6, 7):
            if strings[slot] != "ON":
                fail(f"{where}: string slot {slot} should be 'ON', holds {strings[slot]!r}")
        record.update({
            "date_added": strings[10], "release_date": strings[11], "mix_name": strings[12],
            "analyze_path": strings[14], "analyze_date": strings[15], "comment": strings[16],
            "title": strings[17], "file_name": strings[19], "file_path": strings[20],
            "title_form": forms[17],
        })
        return record, expected
    if kind == 2:
        need(10)
        if u16le(page, start) != 0x60 or u16le(page, start + 2) != 0:
            fail(f"{where}: artist row does not start with 60 00 00 00")
        if page[start + 8] != 0x03 or page[start + 9] != 0x0A:
            fail(f"{where}: artist row bytes 8-9 are not 03 0a")
        name, length = decode_named_tail(page, start, 10, limit, where)
        return {"id": u32le(page, start + 4), "name": name}, length
    if kind == 3:
        need(22)
        if u16le(page, start) != 0x80 or u16le(page, start + 2) != 0:
            fail(f"{where}: album row does not start with 80 00 00 00")
        if u32le(page, start + 4) != 0 or u32le(page, start + 16) != 0:
            fail(f"{where}: album row zero fields are not zero")
        if page[start + 20] != 0x03 or page[start + 21] != 0x16:
            fail(f"{where}: album row bytes 20-21 are not 03 16")
        name, length = decode_named_tail(page, start, 22, limit, where)
        return {"id": u32le(page, start + 12), "artist_id": u32le(page, start + 8), "name": name}, length
    if kind in (1, 4):
        need(4)
        name, length = decode_named_tail(page, start, 4, limit, where)
        return {"id": u32le(page, start), "name": name}, length
    if kind == 5:
        need(8)
        if u32le(page, start) != u32le(page, start + 4):
            fail(f"{where}: key row ids differ")
        name, length = decode_named_tail(page, start, 8, limit, where)
        return {"id": u32le(page, start), "name": name}, length
    if kind == 6:
        need(8)
        if not all_zero(page, start, start + 5) or page[start + 7] != 0:
            fail(f"{where}: colour row padding is not zero")
        name, length = decode_named_tail(page, start, 8, limit, where)
        return {"id": u16le(page, start + 5), "name": name}, length
    if kind == 7:
        need(20)
        if u32le(page, start + 4) != 0:
            fail(f"{where}: playlist tree row field 4 is not zero")
        folder = u32le(page, start + 16)
        if folder not in (0, 1):
            fail(f"{where}: playlist folder flag is {folder}")
        name, length = decode_named_tail(page, start, 20, limit, where)
        return {"parent_id": u32le(page, start), "sort_order": u32le(page, start + 8),
                "id": u32le(page, start + 12), "folder": bool(folder), "name": name}, length
    if kind == 8:
        need(12)
        return {"entry_index": u32le(page, start), "track_id": u32le(page, start + 4),
                "playlist_id": u32le(page, start + 8)}, 12
    fail(f"{where}: rows of table type {kind} are not known to this reader")


def read_page(data, number, table_type, rows_out):
    """Checks one data page and appends its decoded rows. Returns the row count."""
    page = memoryview(data)[number * PAGE:(number + 1) * PAGE]
    where = f"page {number}"
    if u32le(page, 0) != 0:
        fail(f"{where}: first word is {u32le(page, 0)}, expected 0")
    if u32le(page, 4) != number:
        fail(f"{where}: says it is page {u32le(page, 4)}")
    if u32le(page, 8) != table_type:
        fail(f"{where}: says table type {u32le(page, 8)}, its table is {table_type}")
    if u32le(page, 0x0C) != number + 1:
        fail(f"{where}: next-page word is {u32le(page, 0x0C)}, expected {number + 1}")
    if u32le(page, 0x10) != 0 or u32le(page, 0x14) != 0:
        fail(f"{where}: words at 0x10 and 0x14 are not zero")
    packed = page[0x18] | (page[0x19] << 8) | (page[0x1A] << 16)
    offset_count = packed & 0x1FFF
    row_count = packed >> 13
    if offset_count != row_count:
        fail(f"{where}: row-offset count {offset_count} differs from row count {row_count}")
    if page[0x1B] != 0x34:
        fail(f"{where}: flag byte is 0x{page[0x1B]:02x}, expected 0x34")
    free = u16le(page, 0x1C)
    used = u16le(page, 0x1E)
    if not all_zero(page, 0x20, 0x28):
        fail(f"{where}: bytes 0x20..0x27 are not zero")
    index_bytes = index_size(row_count)
    if used + index_bytes > HEAP_LIMIT:
        fail(f"{where}: {used} heap bytes overlap the {index_bytes}-byte row index")
    if free != HEAP_LIMIT - index_bytes - used:
        fail(f"{where}: free bytes {free}, expected {HEAP_LIMIT - index_bytes - used}")

    index_start = PAGE - index_bytes
    groups = (row_count + 15) // 16
    offsets = []
    for group in range(groups):
        in_group = min(16, row_count - 16 * group)
        mask = u16le(page, 4092 - 36 * group)
        if mask != (1 << in_group) - 1:
            fail(f"{where}: presence mask of group {group} is 0x{mask:04x}, "
                 f"expected 0x{(1 << in_group) - 1:04x}")
        if u16le(page, 4094 - 36 * group) != 0:
            fail(f"{where}: group {group} last word is not zero")
        for position in range(16):
            slot = 4090 - 36 * group - 2 * position
            if position < in_group:
                offsets.append(u16le(page, slot))
            elif u16le(page, slot) != 0:
                fail(f"{where}: unused index slot {position} of group {group} is not zero")

    heap_limit = index_start  # page-relative end of the space rows may use
    expected = 0
    end = 0
    for row, offset in enumerate(offsets):
        row_where = f"{where} row {row}"
        if offset != expected:
            fail(f"{row_where}: heap offset {offset}, expected {expected}")
        if offset % 4:
            fail(f"{row_where}: heap offset {offset} is not 4-byte aligned")
        if not all_zero(page, HEAP_START + end, HEAP_START + offset):
            fail(f"{row_where}: padding before the row is not zero")
        record, length = decode_row(table_type, page, HEAP_START + offset, heap_limit, row_where)
        end = offset + length
        if HEAP_START + end > heap_limit:
            fail(f"{row_where}: row runs into the row index")
        expected = align4(end)
        rows_out.append(record)
    if end != used:
        fail(f"{where}: used bytes {used}, rows end at {end}")
    if not all_zero(page, HEAP_START + used, index_start):
        fail(f"{where}: bytes between the heap and the row index are not zero")
    return row_count


def read_pdb(path):
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        fail(f"cannot read {path}: {error}")
    if len(data) < PAGE:
        fail(f"export.pdb is {len(data)} bytes, shorter than one page")
    if len(data) % PAGE:
        fail(f"export.pdb is {len(data)} bytes, not a whole number of pages")
    pages = len(data) // PAGE
    header = memoryview(data)[:PAGE]
    if u32le(header, 0) != 0:
        fail("header word 0 is not zero")
    if u32le(header, 4) != PAGE:
        fail(f"header page size is {u32le(header, 4)}")
    table_count = u32le(header, 8)
    if u32le(header, 12) != pages:
        fail(f"header says the next unused page is {u32le(header, 12)}, file holds {pages} pages")
    if (u32le(header, 16), u32le(header, 20), u32le(header, 24)) != (0, 1, 0):
        fail("header words 4..6 are not 0, 1, 0")
    if table_count < 1 or 0x1C + 16 * table_count > PAGE:
        fail(f"header table count {table_count} does not fit the page")
    if not all_zero(header, 0x1C + 16 * table_count, PAGE):
        fail("header page is not zero after the table list")

    tables = []
    rows = {}
    next_page = 1
    for entry in range(table_count):
        at = 0x1C + 16 * entry
        table_type, zero, first, last = struct.unpack_from("<IIII", header, at)
        where = f"table {entry}"
        if table_type != entry:
            fail(f"{where}: type {table_type}, tables must come in type order")
        if zero != 0:
            fail(f"{where}: second word is {zero}")
        if first != next_page:
            fail(f"{where}: first page {first}, expected {next_page} (tables are contiguous)")
        if last < first or last >= pages:
            fail(f"{where}: pages {first}..{last} do not fit a file of {pages} pages")
        table_rows = []
        for number in range(first, last + 1):
            count = read_page(data, number, table_type, table_rows)
            if number == first and count != 0:
                fail(f"{where}: first page {number} holds {count} rows, it should be empty")
            if number > first and count == 0:
                fail(f"{where}: page {number} holds no rows")
        tables.append({"type": table_type, "first_page": first, "last_page": last,
                       "rows": len(table_rows)})
        if table_type > 8 and table_rows:
            fail(f"{where}: table type {table_type} should be empty")
        rows[table_type] = table_rows
        next_page = last + 1
    if next_page != pages:
        fail(f"tables end before page {next_page}, file holds {pages} pages")
    return assemble_database(pages, tables, rows)


def by_id(rows, what):
    table = {}
    for row in rows:
        if row["id"] in table:
            fail(f"{what} id {row['id']} appears twice")
        table[row["id"]] = row
    return table


def assemble_database(pages, tables, rows):
    artists = by_id(rows.get(2, []), "artist")
    albums = by_id(rows.get(3, []), "album")
    genres = by_id(rows.get(1, []), "genre")
    labels = by_id(rows.get(4, []), "label")
    keys = by_id(rows.get(5, []), "key")
    colours = by_id(rows.get(6, []), "colour")
    tracks = rows.get(0, [])
    by_id(tracks, "track")

    for kind, table in (("artist", artists), ("album", albums), ("genre", genres),
                        ("label", labels), ("key", keys)):
        if sorted(table) != list(range(1, len(table) + 1)):
            fail(f"{kind} ids are not 1..{len(table)}")
    for ident, colour in colours.items():
        if not 1 <= ident <= 8 or colour["name"] != COLOUR_NAMES[ident - 1]:
            fail(f"colour row {ident} is named {colour['name']!r}")
    if len(colours) != 8:
        fail(f"{len(colours)} colour rows, expected 8")
    for album in albums.values():
        if album["artist_id"] and album["artist_id"] not in artists:
            fail(f"album {album['id']} names missing artist {album['artist_id']}")

    def name_of(table, ident, what, track):
        if ident == 0:
            return ""
        if ident not in table:
            fail(f"track {track['id']} names missing {what} {ident}")
        return table[ident]["name"]

    for track in tracks:
        track["artist"] = name_of(artists, track["artist_id"], "artist", track)
        track["album"] = name_of(albums, track["album_id"], "album", track)
        album_artist = albums[track["album_id"]]["artist_id"] if track["album_id"] else 0
        track["album_artist"] = name_of(artists, album_artist, "album artist", track)
        track["genre"] = name_of(genres, track["genre_id"], "genre", track)
        track["label"] = name_of(labels, track["label_id"], "label", track)
        track["key"] = name_of(keys, track["key_id"], "key", track)
        if track["colour_id"] and track["colour_id"] not in colours:
            fail(f"track {track['id']} names missing colour {track['colour_id']}")

    playlists = []
    tree = by_id(rows.get(7, []), "playlist")
    track_ids = {t["id"] for t in tracks}
    entries = {ident: [] for ident in tree}
    for entry in rows.get(8, []):
        if entry["playlist_id"] not in tree:
            fail(f"playlist entry names missing playlist {entry['playlist_id']}")
        if entry["track_id"] not in track_ids:
            fail(f"playlist {entry['playlist_id']} names missing track {entry['track_id']}")
        entries[entry["playlist_id"]].append(entry)
    for ident, node in tree.items():
        if node["parent_id"] and node["parent_id"] not in tree:
            fail(f"playlist {ident} has missing parent {node['parent_id']}")
        listed = entries[ident]
        if [e["entry_index"] for e in listed] != list(range(1, len(listed) + 1)):
            fail(f"playlist {ident} entry indexes are not 1..{len(listed)}")
        if node["folder"] and listed:
            fail(f"playlist folder {ident} holds tracks")
        playlists.append(dict(node, tracks=[e["track_id"] for e in listed]))

    return {
        "pages": pages,
        "tables": tables,
        "tracks": tracks,
        "artists": [artists[i]["name"] for i in sorted(artists)],
        "albums": [albums[i] for i in sorted(albums)],
        "genres": [genres[i]["name"] for i in sorted(genres)],
        "labels": [labels[i]["name"] for i in sorted(labels)],
        "keys": [keys[i]["name"] for i in sorted(keys)],
        "colours": [colours[i]["name"] for i in sorted(colours)],
        "playlists": playlists,
    }


# ----------------------------------------------------------------------------------
# Track analysis files


def read_anlz(path):
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        fail(f"cannot read {path}: {error}")
    where = os.path.basename(path)
    if len(data) < 28 or data[:4] != b"PMAI":
        fail(f"{where}: no PMAI header")
    if u32be(data, 4) != 28:
        fail(f"{where}: PMAI header length {u32be(data, 4)}, expected 28")
    if u32be(data, 8) != len(data):
        fail(f"{where}: PMAI says {u32be(data, 8)} bytes, file holds {len(data)}")
    if not all_zero(data, 12, 28):
        fail(f"{where}: PMAI tail is not zero")

    result = {"sections": [], "path": None, "beats": [], "memory_cues": [], "hot_cues": [],
              "preview": None}
    at = 28
    while at < len(data):
        if at + 12 > len(data):
            fail(f"{where}: {len(data) - at} stray bytes after the last section")
        tag = data[at:at + 4].decode("latin-1")
        header, total = u32be(data, at + 4), u32be(data, at + 8)
        if total < header or at + total > len(data):
            fail(f"{where}: section {tag} at {at} claims {total} bytes, "
                 f"{len(data) - at} remain")
        section = data[at:at + total]
        swhere = f"{where} {tag} at {at}"
        result["sections"].append(tag)
        if tag == "PPTH":
            read_ppth(section, header, swhere, result)
        elif tag == "PQTZ":
            read_pqtz(section, header, swhere, result)
        elif tag == "PCOB":
            read_pcob(section, header, swhere, result)
        elif tag == "PWAV":
            read_pwav(section, header, swhere, result)
        else:
            fail(f"{swhere}: unknown section")
        at += total

    sections = result["sections"]
    expected = ["PPTH", "PQTZ", "PCOB", "PCOB"]
    if sections not in (expected, expected + ["PWAV"]):
        fail(f"{where}: sections {sections}, expected {expected} and an optional PWAV")
    if [c["list"] for c in result.pop("_lists")] != [0, 1]:
        fail(f"{where}: the cue lists are not memory then hot")
    beats = result.pop("beats")
    result["beat_count"] = len(beats)
    result["first_beat_ms"] = beats[0]["ms"] if beats else None
    result["last_beat_ms"] = beats[-1]["ms"] if beats else None
    result["beat_tempos_x100"] = sorted({b["tempo_x100"] for b in beats})
    return result


def read_ppth(section, header, where, result):
    if header != 16 or len(section) < 16:
        fail(f"{where}: header length {header}, expected 16")
    length = u32be(section, 12)
    if len(section) != 16 + length:
        fail(f"{where}: section of {len(section)} bytes for a path of {length}")
    if length < 2 or length % 2:
        fail(f"{where}: path length {length} is not 2 x units + 2")
    units = [u16be(section, 16 + 2 * k) for k in range(length // 2)]
    if units[-1] != 0:
        fail(f"{where}: path lacks its zero terminator")
    if 0 in units[:-1]:
        fail(f"{where}: path holds a zero unit")
    result["path"] = decode_utf16(units[:-1], where)


def read_pqtz(section, header, where, result):
    if header != 24 or len(section) < 24:
        fail(f"{where}: header length {header}, expected 24")
    if u32be(section, 12) != 0 or section[16:20] != b"\x00\x08\x00\x00":
        fail(f"{where}: fixed header bytes differ")
    count = u32be(section, 20)
    if len(section) != 24 + 8 * count:
        fail(f"{where}: {count} beats need {24 + 8 * count} bytes, section has {len(section)}")
    previous = None
    for k in range(count):
        at = 24 + 8 * k
        beat = {"bar": u16be(section, at), "tempo_x100": u16be(section, at + 2),
                "ms": u32be(section, at + 4)}
        if not 1 <= beat["bar"] <= 4:
            fail(f"{where}: beat {k} has beat-in-bar {beat['bar']}")
        if previous is not None:
            if beat["bar"] != previous["bar"] % 4 + 1:
                fail(f"{where}: beat {k} has beat-in-bar {beat['bar']} after {previous['bar']}")
            if beat["ms"] < previous["ms"]:
                fail(f"{where}: beat {k} at {beat['ms']} ms comes before beat {k - 1}")
        elif beat["bar"] != 1:
            fail(f"{where}: the first beat is beat {beat['bar']} of its bar")
        result["beats"].append(beat)
        previous = beat


def read_pcob(section, header, where, result):
    if header != 24 or len(section) < 24:
        fail(f"{where}: header length {header}, expected 24")
    kind = u32be(section, 12)
    if kind not in (0, 1):
        fail(f"{where}: cue list type {kind}")
    if u16be(section, 16) != 0:
        fail(f"{where}: word at 16 is not zero")
    count = u16be(section, 18)
    if u32be(section, 20) != count:
        fail(f"{where}: cue counts {count} and {u32be(section, 20)} differ")
    if len(section) != 24 + 56 * count:
        fail(f"{where}: {count} cues need {24 + 56 * count} bytes, section has {len(section)}")
    result.setdefault("_lists", []).append({"list": kind})
    target = result["hot_cues"] if kind == 1 else result["memory_cues"]
    for i in range(count):
        at = 24 + 56 * i
        cwhere = f"{where} cue {i}"
        if section[at:at + 4] != b"PCPT" or u32be(section, at + 4) != 28 or u32be(section, at + 8) != 56:
            fail(f"{cwhere}: not a PCPT entry of 28/56 bytes")
        number = u32be(section, at + 12)
        if kind == 0 and number != 0:
            fail(f"{cwhere}: memory cue with hot-cue number {number}")
        if kind == 1 and not 1 <= number <= 8:
            fail(f"{cwhere}: hot cue number {number}")
        if u32be(section, at + 16) != 1 or u32be(section, at + 20) != 0x00010000:
            fail(f"{cwhere}: fixed words at 16 and 20 differ")
        previous_link = u16be(section, at + 24)
        next_link = u16be(section, at + 26)
        if previous_link != (0xFFFF if i == 0 else i):
            fail(f"{cwhere}: previous link {previous_link}")
        if next_link != (0xFFFF if i == count - 1 else i + 1):
            fail(f"{cwhere}: next link {next_link}")
        cue_type = section[at + 28]
        if cue_type not in (1, 2) or section[at + 29] != 0 or u16be(section, at + 30) != 1000:
            fail(f"{cwhere}: type bytes {cue_type} {section[at + 29]} {u16be(section, at + 30)}")
        start = u32be(section, at + 32)
        end = u32be(section, at + 36)
        if cue_type == 1 and end != 0xFFFFFFFF:
            fail(f"{cwhere}: point cue with loop end {end}")
        if cue_type == 2 and end < start:
            fail(f"{cwhere}: loop ends at {end} ms before its start {start} ms")
        if not all_zero(section, at + 40, at + 56):
            fail(f"{cwhere}: tail is not zero")
        target.append({"number": number, "loop": cue_type == 2, "start_ms": start,
                       "end_ms": end if cue_type == 2 else None})


def read_pwav(section, header, where, result):
    if header != 20 or len(section) < 20:
        fail(f"{where}: header length {header}, expected 20")
    length = u32be(section, 12)
    if section[16:20] != b"\x00\x01\x00\x00":
        fail(f"{where}: fixed bytes differ")
    if len(section) != 20 + length:
        fail(f"{where}: preview of {length} bytes in a section of {len(section)}")
    if length != 400:
        fail(f"{where}: preview is {length} bytes, expected 400")
    columns = section[20:]
    result["preview"] = {
        "length": length,
        "max_height": max(b & 0x1F for b in columns),
        "columns_drawn": sum(1 for b in columns if b >> 5),
    }


# ----------------------------------------------------------------------------------
# The whole stick


def stick_file(stick, path, where):
    if not path.startswith("/"):
        fail(f"{where}: path {path!r} does not start with /")
    parts = path[1:].split("/")
    if any(part in ("", ".", "..") for part in parts):
        fail(f"{where}: path {path!r} has an empty, . or .. part")
    return os.path.join(stick, *parts)


def read_stick(stick):
    database = read_pdb(os.path.join(stick, "PIONEER", "rekordbox", "export.pdb"))
    anlz_root = os.path.join(stick, "PIONEER", "USBANLZ")
    analysis = {}
    for folder, _, files in os.walk(anlz_root):
        for name in sorted(files):
            if name.upper().endswith(".DAT"):
                full = os.path.join(folder, name)
                relative = "/" + os.path.relpath(full, stick).replace(os.sep, "/")
                analysis[relative] = read_anlz(full)

    for track in database["tracks"]:
        where = f"track {track['id']}"
        audio = stick_file(stick, track["file_path"], where)
        if not os.path.isfile(audio):
            fail(f"{where}: audio {track['file_path']} is not on the stick")
        if track["file_path"].rsplit("/", 1)[-1] != track["file_name"]:
            fail(f"{where}: file name {track['file_name']!r} is not the end of its path")
        if os.path.getsize(audio) != track["file_size"] and track["file_size"] != 0x7FFFFFFF:
            fail(f"{where}: file size {track['file_size']}, the file holds {os.path.getsize(audio)}")
        stick_file(stick, track["analyze_path"], where)
        if track["analyze_path"] not in analysis:
            fail(f"{where}: analysis file {track['analyze_path']} is not on the stick")
        found = analysis[track["analyze_path"]]
        if found["path"] != track["file_path"]:
            fail(f"{where}: analysis file names {found['path']!r}, the row {track['file_path']!r}")
        track["analysis"] = found
    used = {t["analyze_path"] for t in database["tracks"]}
    return {"database": database, "stray_analysis_files": sorted(set(analysis) - used)}


def main(argv):
    try:
        if len(argv) == 2 and not argv[1].startswith("-"):
            out = read_stick(argv[1])
        elif len(argv) == 3 and argv[1] == "--pdb":
            out = {"database": read_pdb(argv[2])}
        elif len(argv) >= 3 and argv[1] == "--anlz":
            out = {"analysis": {path: read_anlz(path) for path in argv[2:]}}
        else:
            sys.stderr.write(__doc__)
            return 2
    except Violation as violation:
        sys.stderr.write(f"violation: {violation}\n")
        return 1
    json.dump(out, sys.stdout, indent=1, ensure_ascii=False)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
