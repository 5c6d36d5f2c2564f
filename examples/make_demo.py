#!/usr/bin/env python3
"""Writes examples/demo.mid, Sondrel's demo song ("Morning Over Sondrel").

A short general MIDI piece in G major, composed for this project and made
entirely by this script (standard library only): run it again and it writes the
same bytes.  Format 1, 480 ticks per quarter note, a conductor track and five
instrument tracks:

  channel 1   flute melody; clarinet in the middle section (program changes),
              pitch-bend scoops into long notes (bend range set to 2 semitones)
  channel 2   piano arpeggios with the sustain pedal
  channel 3   finger bass
  channel 4   string pad with an expression swell
  channel 10  drums: kick, side stick and snare, hi-hats, ride, toms, crashes

Every channel sets its volume, pan, reverb and chorus send; the tempo rises from
the intro to the middle section and slows down at the end.

Usage: examples/make_demo.py [OUTPUT]   (default: demo.mid beside this script)
"""

import os
import struct
import sys

PPQ = 480
BEAT = PPQ
BAR = 4 * BEAT

# Note numbers by name in the octave that the name says (C4 = 60).
NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def n(name):
    """'F#5' -> 78."""
    pitch = NAMES[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b":
        pitch += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + pitch


# ---------------------------------------------------------------- file writing

def vlq(value):
    """A MIDI variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


class Track:
    """Events of one track as (tick, rank, bytes); the rank orders events on
    the same tick: meta and setup first, note-offs before note-ons."""

    def __init__(self, name, channel=None):
        self.events = []
        self.channel = channel
        self.meta(0, 0x03, name.encode("ascii"))

    def meta(self, tick, kind, data, rank=0):
        self.events.append((tick, rank, bytes([0xFF, kind]) + vlq(len(data)) + data))

    def tempo(self, tick, bpm):
        self.meta(tick, 0x51, struct.pack(">I", round(60_000_000 / bpm))[1:])

    def marker(self, tick, text):
        self.meta(tick, 0x06, text.encode("ascii"))

    def short(self, tick, status, *data, rank=1):
        self.events.append((tick, rank, bytes([status | self.channel] + list(data))))

    def program(self, tick, program):
        self.short(tick, 0xC0, program)

    def control(self, tick, controller, value, rank=1):
        self.short(tick, 0xB0, controller, value, rank=rank)

    def bend(self, tick, offset, rank=3):
        value = max(0, min(16383, 8192 + offset))
        self.short(tick, 0xE0, value & 0x7F, value >> 7, rank=rank)

    def note(self, tick, length, key, velocity):
        self.short(tick, 0x90, key, velocity, rank=4)
        self.short(tick + length, 0x80, key, 0, rank=2)

    def encode(self):
        body = bytearray()
        last = 0
        end = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            body += vlq(tick - last) + data
            last = tick
            end = max(end, tick)
        body += vlq(0) + b"\xFF\x2F\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def setup(track, program, volume, pan, reverb, chorus):
    """Bank, program, bend range and mixer settings at the start of a channel."""
    track.control(0, 0, 0)                 # bank select MSB
    track.control(0, 32, 0)                # bank select LSB
    track.program(0, program)
    track.control(0, 101, 0)               # RPN 0,0: pitch-bend sensitivity
    track.control(0, 100, 0)
    track.control(0, 6, 2)                 # 2 semitones
    track.control(0, 38, 0)
    track.control(0, 101, 127)             # RPN null
    track.control(0, 100, 127)
    track.control(0, 7, volume)
    track.control(0, 10, pan)
    track.control(0, 11, 127)
    track.control(0, 91, reverb)
    track.control(0, 93, chorus)
    track.bend(0, 0, rank=1)


# ---------------------------------------------------------------- the music

def bar(number):
    """Tick of the start of bar `number` (bars count from 1)."""
    return (number - 1) * BAR


# Harmony, one chord per bar: (root for the bass, chord tones for the piano
# arpeggio from low to high, pad voicing for the strings).
CHORDS = {
    "G":  ("G2",  ["G3", "B3", "D4", "G4"], ["D4", "G4", "B4"]),
    "Em": ("E2",  ["E3", "G3", "B3", "E4"], ["E4", "G4", "B4"]),
    "C":  ("C3",  ["C3", "G3", "C4", "E4"], ["E4", "G4", "C5"]),
    "D":  ("D3",  ["D3", "A3", "D4", "F#4"], ["D4", "F#4", "A4"]),
    "D7": ("D3",  ["D3", "A3", "C4", "F#4"], ["C4", "F#4", "A4"]),
    "Bm": ("B2",  ["B2", "F#3", "B3", "D4"], ["D4", "F#4", "B4"]),
    "Am": ("A2",  ["A2", "E3", "A3", "C4"], ["C4", "E4", "A4"]),
}
# Bars 1-2 intro, 3-10 first theme, 11-14 middle section, 15-17 ending.
PROGRESSION = ["G", "C",
               "G", "D", "Em", "C", "G", "Bm", "C", "D7",
               "Am", "D", "Bm", "Em",
               "C", "D7", "G"]
LAST_BAR = len(PROGRESSION)
FINAL = 3 * BEAT  # the last chord is held for three beats

# Melody as (note or None for a rest, beats) per bar, from bar 3 on.
THEME = [
    [("B4", 1), ("D5", 1), ("G5", 1.5), ("F#5", 0.5)],
    [("E5", 1), ("D5", 2), ("A4", 1)],
    [("B4", 1.5), ("C5", 0.5), ("D5", 1), ("E5", 1)],
    [("E5", 2), ("D5", 1), ("C5", 1)],
    [("B4", 1), ("D5", 1), ("G5", 1), ("A5", 1)],
    [("F#5", 2), ("D5", 1), ("B4", 1)],
    [("C5", 1), ("E5", 1), ("G5", 1), ("E5", 1)],
    [("F#5", 1.5), ("E5", 0.5), ("D5", 2)],
]
MIDDLE = [  # clarinet, bars 11-14
    [("C5", 1), ("B4", 0.5), ("A4", 0.5), ("E5", 2)],
    [("D5", 1), ("C5", 0.5), ("B4", 0.5), ("A4", 2)],
    [("B4", 1), ("A4", 0.5), ("G4", 0.5), ("D5", 2)],
    [("E5", 1.5), ("F#5", 0.5), ("G5", 1), ("E5", 1)],
]
ENDING = [  # flute again, bars 15-17
    [("G5", 2), ("E5", 1), ("C5", 1)],
    [("D5", 1), ("F#5", 1), ("A5", 2)],
    [("G5", 3)],
]
# Long notes reached with a scoop from a semitone below.
SCOOPS = {(8, 0), (16, 2), (13, 3)}  # (bar, index of the note in the bar)


def melody(track):
    setup(track, 73, 100, 72, 50, 10)  # flute, a little right of centre
    phrases = [(3, THEME), (11, MIDDLE), (15, ENDING)]
    track.program(bar(11), 71)           # clarinet for the middle section
    track.program(bar(15), 73)           # and the flute back for the ending
    for first, bars in phrases:
        for offset, notes in enumerate(bars):
            number = first + offset
            tick = bar(number)
            for index, (name, beats) in enumerate(notes):
                length = round(beats * BEAT)
                accent = 92 if tick % BAR == 0 else 80 if tick % BEAT == 0 else 72
                if number == LAST_BAR:
                    held = FINAL
                    track.note(tick, held, n(name), 84)
                else:
                    if (number, index) in SCOOPS:
                        # Start a semitone flat and glide up in an eighth.
                        track.bend(tick, -4096, rank=3)
                        steps = 8
                        for s in range(1, steps + 1):
                            track.bend(tick + s * (BEAT // 2) // steps,
                                       -4096 + 4096 * s // steps, rank=5)
                    track.note(tick, length * 15 // 16, n(name), accent)
                tick += length


def piano(track):
    setup(track, 0, 88, 44, 60, 0)      # grand piano, left of centre
    for number, chord in enumerate(PROGRESSION, start=1):
        start = bar(number)
        _, tones, _ = CHORDS[chord]
        keys = [n(t) for t in tones]
        # Change the pedal just after the new harmony sounds.
        track.control(start, 64, 0, rank=1)
        track.control(start + 30, 64, 127, rank=5)
        if number == LAST_BAR:
            for i, k in enumerate(keys + [keys[1] + 12]):
                track.note(start + i * 40, FINAL - i * 40, k, 70 - i * 3)
            track.control(start + FINAL, 64, 0)
            continue
        # Up the chord and back down in eighth notes; from the theme on the
        # pattern reaches the octave above the second chord tone.
        keys.append(keys[1] + 12)
        pattern = [0, 1, 2, 3, 4, 3, 2, 1] if number > 2 else [0, 1, 2, 3, 2, 1, 2, 3]
        for step, which in enumerate(pattern):
            velocity = 66 if step == 0 else 54 if step % 2 == 0 else 48
            track.note(start + step * BEAT // 2, BEAT // 2, keys[which], velocity)


def bass(track):
    setup(track, 33, 104, 64, 30, 0)    # finger bass, centre
    for number in range(3, LAST_BAR + 1):
        start = bar(number)
        root = n(CHORDS[PROGRESSION[number - 1]][0])
        if number == LAST_BAR:
            track.note(start, FINAL, root, 96)
            continue
        # Root, a pick-up on the fifth, the octave, and the fifth again.
        track.note(start, BEAT * 3 // 2 - 20, root, 100)
        track.note(start + BEAT * 3 // 2, BEAT // 2 - 20, root + 7, 78)
        track.note(start + 2 * BEAT, BEAT - 20, root + 12, 88)
        track.note(start + 3 * BEAT, BEAT - 20, root + 7, 80)


def strings(track):
    setup(track, 48, 70, 88, 80, 40)    # string ensemble, right of centre
    for number, chord in enumerate(PROGRESSION, start=1):
        start = bar(number)
        length = FINAL if number == LAST_BAR else BAR - 10
        for key in CHORDS[chord][2]:
            track.note(start, length, n(key) - 12, 60)
    # A swell through the middle section, eased back for the ending.
    for step in range(16):
        track.control(bar(11) + step * BAR // 4, 11, 80 + 47 * step // 15, rank=1)
    track.control(bar(15), 11, 110, rank=1)


def drums(track):
    setup(track, 0, 96, 64, 40, 0)
    KICK, STICK, SNARE, CLOSED, PEDAL, OPEN = 36, 37, 38, 42, 44, 46
    CRASH, RIDE, TOM_HI, TOM_MID, TOM_LO, TOM_FLOOR = 49, 51, 50, 47, 45, 41
    E = BEAT // 2
    # Intro: a quiet pedal hi-hat on the beats.
    for number in (1, 2):
        for b in range(4):
            track.note(bar(number) + b * BEAT, 60, PEDAL, 50 if b else 60)
    for number in range(3, LAST_BAR):
        start = bar(number)
        middle = 11 <= number <= 14
        # Bar 14 keeps the groove for two beats; a fill takes the rest.
        groove_end = start + (2 * BEAT if number == 14 else BAR)
        hits = []
        if number in (3, 11, 15):
            hits.append((0, CRASH, 100))
        hits += [(0, KICK, 104), (2 * BEAT, KICK, 96)]
        if number % 2 == 0:
            hits.append((2 * BEAT + E, KICK, 76))
        back = SNARE if middle or number >= 15 else STICK
        hits += [(b * BEAT, back, 92 if back == SNARE else 84) for b in (1, 3)]
        cymbal = RIDE if middle else CLOSED
        for step in range(8):
            if number == 10 and step == 7:
                hits.append((step * E, OPEN, 82))
            else:
                hits.append((step * E, cymbal, 74 if step % 2 == 0 else 58))
        for offset, key, velocity in hits:
            if start + offset < groove_end:
                track.note(start + offset, E, key, velocity)
    # The fill into the ending: sixteenths over the last two beats of bar 14.
    for i, (drum, velocity) in enumerate([(SNARE, 80), (SNARE, 70), (TOM_HI, 88), (TOM_HI, 84),
                                          (TOM_MID, 92), (TOM_LO, 96), (TOM_FLOOR, 100),
                                          (TOM_FLOOR, 108)]):
        track.note(bar(14) + 2 * BEAT + i * BEAT // 4, BEAT // 4, drum, velocity)
    # The final chord.
    track.note(bar(LAST_BAR), FINAL, CRASH, 96)
    track.note(bar(LAST_BAR), E, KICK, 100)


def conductor():
    track = Track("Morning Over Sondrel")
    track.meta(0, 0x02, b"(c) the Sondrel developers, GPL-2.0-or-later")
    track.meta(0, 0x01, b"Sondrel demo song, made by examples/make_demo.py")
    track.meta(0, 0x58, bytes([4, 2, 24, 8]))      # 4/4
    track.meta(0, 0x59, bytes([1, 0]))             # G major
    track.tempo(0, 104)
    track.marker(bar(1), "Intro")
    track.marker(bar(3), "Theme")
    track.tempo(bar(3), 120)
    track.marker(bar(11), "Middle")
    track.tempo(bar(11), 124)
    track.marker(bar(15), "Ending")
    # Slowing down over the last bars.
    for tick, bpm in [(bar(15), 112), (bar(15) + 2 * BEAT, 104), (bar(16), 96),
                      (bar(16) + 2 * BEAT, 88), (bar(17), 76)]:
        track.tempo(tick, bpm)
    # Let the last chord ring before the end of the song.
    track.meta(bar(LAST_BAR) + FINAL + BEAT, 0x01, b"Fine")
    return track


def song_seconds(tempo_events, end_tick):
    """Seconds from tick 0 to end_tick under the tempo events (tick, bpm)."""
    seconds = 0.0
    events = sorted(tempo_events) + [(end_tick, None)]
    for (tick, bpm), (next_tick, _) in zip(events, events[1:]):
        seconds += (min(next_tick, end_tick) - tick) / PPQ * 60.0 / bpm
    return seconds


def build():
    tracks = [conductor()]
    for name, channel, fill in [("Flute / Clarinet", 0, melody), ("Piano", 1, piano),
                                ("Bass", 2, bass), ("Strings", 3, strings), ("Drums", 9, drums)]:
        t = Track(name, channel)
        fill(t)
        tracks.append(t)
    # A general MIDI system-on message at the start of the first instrument track.
    tracks[1].events.append((0, 0, b"\xF0" + vlq(5) + b"\x7E\x7F\x09\x01\xF7"))
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    return header + b"".join(t.encode() for t in tracks), tracks


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "demo.mid")
    data, tracks = build()
    tempos = []
    for tick, _, ev in tracks[0].events:
        if ev[:2] == b"\xFF\x51":
            tempos.append((tick, 60_000_000 / int.from_bytes(ev[3:6], "big")))
    end = max(tick for t in tracks for tick, _, _ in t.events)
    seconds = song_seconds(tempos, end)
    assert 20.0 <= seconds <= 40.0, seconds
    with open(out, "wb") as f:
        f.write(data)
    print("wrote %s: %d bytes, %d tracks, %.1f s" % (out, len(data), len(tracks), seconds))


if __name__ == "__main__":
    main()
