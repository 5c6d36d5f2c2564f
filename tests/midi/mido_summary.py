#!/usr/bin/env python3
"""Summarises MIDI files with mido, as an independent reader for the corpus
test: one line per file, "<notes> <seconds> <max tick seconds> <name>", where
notes counts note-ons with a velocity above 0, seconds is the time from the
first note-on to the last event the player keeps (channel messages, tempo,
time signatures and lyrics), and max tick seconds is the longest tick the
tempo map gives."""
import sys

import mido

MAPPED_CONTROLLERS = {0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 32, 37, 38, 64, 65, 66, 67, 71, 72, 73, 74, 84,
                      91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 120, 121, 123, 126, 127}


def kept(msg):
    if msg.type == 'control_change':
        return msg.control in MAPPED_CONTROLLERS
    if msg.type in ('note_on', 'note_off', 'program_change', 'pitchwheel', 'aftertouch', 'polytouch'):
        return True
    if msg.type == 'time_signature':
        return msg.numerator != 0
    return msg.type in ('set_tempo', 'lyrics')


def summary(path):
    mid = mido.MidiFile(path)
    division = mid.ticks_per_beat
    tempo = 500000
    seconds = 0.0
    first = None
    last = 0.0
    notes = 0
    max_tick = tempo / 1e6 / division
    for msg in mido.merge_tracks(mid.tracks):
        seconds += mido.tick2second(msg.time, division, tempo)
        if msg.type == 'note_on' and msg.velocity > 0:
            notes += 1
            if first is None:
                first = seconds
        if kept(msg):
            last = seconds
        if msg.type == 'set_tempo':
            tempo = msg.tempo
            max_tick = max(max_tick, tempo / 1e6 / division)
    if first is None:
        first = last
    return notes, last - first, max_tick


for name in sys.argv[1:]:
    notes, length, max_tick = summary(name)
    print(f"{notes} {length:.6f} {max_tick:.9f} {name}")
