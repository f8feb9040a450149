"""Times zorvan-deck's start from launch to the log lines that mark its milestones.

Run by startup-with-big-library.sh inside a private HOME, X server and JACK server.
Arguments: program, demo-track script, measured runs, library size in tracks.
With ZORVAN_BENCH_TRACE set, the last run's every log line is printed with its time.
"""
import os
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

MILESTONES = [
    ("library open", "library: /"),
    ("engine start", "ZORVAN DECK - Available Audio Devices"),
    ("device open", "Selecting device"),
    ("deck 1 loaded", "load blocked the caller"),
    ("first audio", "Deck 1: play"),
]


def start_once(program, timeout=60.0, trace=None):
    """Starts the program, returns {milestone: seconds after launch}, then quits it.
    With a trace list, every line goes into it with its time."""
    started = time.monotonic()
    process = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
    seen = {}
    try:
        for line in process.stdout:
            now = time.monotonic() - started
            if trace is not None:
                trace.append((now, line.rstrip()))
            for name, text in MILESTONES:
                if name not in seen and line.startswith(text):
                    seen[name] = now
            if "first audio" in seen or now > timeout:
                break
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
    return seen


def fill_library(database, tracks):
    """The listing benchmark's library: imported and analysed, imported only, analysed
    only (3:1:1), each analysis with a small waveform, and one crate of 1,000 tracks."""
    both, imported_only = tracks * 3 // 5, tracks // 5
    connection = sqlite3.connect(database)
    path = lambda i: "/music/library/Artist %d/Track %d.mp3" % (i % 997, i)
    wave = bytes(28 * 64)
    with connection:
        connection.executemany(
            "INSERT INTO tracks (path, file_size, file_modified, duration_seconds, sample_rate, channels, bpm, "
            "first_beat_seconds, beat_confidence, wave_resolution, wave_peak_level, key_tonic, key_minor, "
            "key_confidence, analysis_version, analysed_at) VALUES (?, 1000, 1, 240, 44100, 2, ?, 0.1, 0.8, 64, "
            "0.9, ?, ?, 0.5, 5, 1)",
            ((path(i), 90.0 + i % 60, i % 12, i % 2) for i in range(tracks) if not both <= i < both + imported_only))
        connection.executemany(
            "INSERT INTO track_waveforms (path, wave_data) VALUES (?, ?)",
            ((path(i), wave) for i in range(tracks) if not both <= i < both + imported_only))
        connection.executemany(
            "INSERT INTO external_tracks (path, source, title, artist, album, genre, key, bpm, imported_at) "
            "VALUES (?, 'rekordbox', ?, ?, 'Album', 'House', '8A', ?, 1)",
            ((path(i), "Title %d" % i, "Artist %d" % (i % 997), 0.0 if i % 3 == 0 else 120.0 + i % 10)
             for i in range(both + imported_only)))
        connection.execute("INSERT INTO crates (id, name, source) VALUES (1, 'Bench', 'zorvan')")
        connection.executemany("INSERT INTO crate_tracks (crate_id, path, position) VALUES (1, ?, ?)",
                               ((path(i * 37 % tracks), i) for i in range(min(1000, tracks))))
    connection.close()


def main():
    program, demo_track, runs, tracks = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    # A copy of the program with a tracks folder of its own beside it.
    folder = tempfile.mkdtemp(prefix="zorvan-startup-")
    try:
        copy = os.path.join(folder, "zorvan-deck")
        shutil.copy2(program, copy)
        subprocess.run([demo_track, os.path.join(folder, "tracks")], check=True)

        first = start_once(copy)
        if "first audio" not in first:
            sys.exit("the first start never played deck 1: %s" % first)
        data = os.path.join(os.environ.get("XDG_DATA_HOME", os.path.join(os.environ["HOME"], ".local/share")),
                            "ZorvanDeck")
        fill_library(os.path.join(data, "library.db"), tracks)
        print("empty library: first audio %.0f ms after launch" % (first["first audio"] * 1000))

        results = []
        trace = [] if os.environ.get("ZORVAN_BENCH_TRACE") else None
        for run in range(runs):
            seen = start_once(copy, trace=trace if run == runs - 1 else None)
            if "first audio" not in seen:
                sys.exit("run %d never played deck 1: %s" % (run + 1, seen))
            results.append(seen)
            print("run %d: " % (run + 1) + ", ".join("%s %.0f ms" % (name, seen[name] * 1000)
                                                    for name, _ in MILESTONES if name in seen))
        print("%d tracks, %d runs, milliseconds after launch (median, min, max):" % (tracks, runs))
        for name, _ in MILESTONES:
            values = [r[name] * 1000 for r in results if name in r]
            if values:
                print("  %-14s %6.0f %6.0f %6.0f" % (name, statistics.median(values), min(values), max(values)))
        if trace:
            print("last run, every line (ZORVAN_BENCH_TRACE):")
            for at, line in trace:
                print("%7.0f ms  %s" % (at * 1000, line))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
