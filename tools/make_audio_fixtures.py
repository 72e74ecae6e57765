#!/usr/bin/env python3
"""Writes the small Ogg Vorbis and MP3 files of tests/fixtures/audio/ from sines with oggenc (vorbis-tools)
and lame. The outputs are committed, so the tests need neither encoder; run this again only to change them:
    python3 tools/make_audio_fixtures.py

Every source is a sine of amplitude 0.5 (16-bit samples round(16383.5 * sin(2 pi f n / rate)), 0.5 s long;
the audio tests rebuild the same samples to measure the decoders against. Stereo sources carry 440 Hz on
the left and 660 Hz on the right, mono ones 440 Hz.
"""

import math
import os
import shutil
import struct
import subprocess
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "fixtures", "audio")
SECONDS = 0.5
AMPLITUDE = 16383.5
FREQUENCIES = (440.0, 660.0)


def write_source(path, rate, channels):
    frames = int(rate * SECONDS)
    data = bytearray()
    for n in range(frames):
        for c in range(channels):
            data += struct.pack("<h", round(AMPLITUDE * math.sin(2 * math.pi * FREQUENCIES[c] * n / rate)))
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(data))


def main():
    for tool in ("oggenc", "lame"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is needed (Debian packages vorbis-tools and lame)")
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        def source(rate, channels):
            path = os.path.join(work, f"sine_{channels}_{rate}.wav")
            write_source(path, rate, channels)
            return path

        # A fixed serial number keeps the Ogg output the same from run to run.
        for name, rate, channels in (("sine_mono_22050.ogg", 22050, 1), ("sine_stereo_44100.ogg", 44100, 2)):
            subprocess.run(["oggenc", "-Q", "-q", "4", "-s", "1", "-o", os.path.join(OUT, name),
                            source(rate, channels)], check=True)
        for name, rate, channels, mode in (("sine_mono_22050.mp3", 22050, 1, "m"),
                                           ("sine_stereo_44100.mp3", 44100, 2, "j")):
            subprocess.run(["lame", "--quiet", "--noreplaygain", "-b", "64" if channels == 1 else "128", "-m", mode,
                            source(rate, channels), os.path.join(OUT, name)], check=True)


if __name__ == "__main__":
    main()
