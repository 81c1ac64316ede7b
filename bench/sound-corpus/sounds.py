"""The sounds of the corpus, synthesized with numpy at 48 kHz from fixed seeds.

Each sound is a function (t, ch) -> one channel's samples, where t is the time of each sample in
seconds and ch the channel asked for: channel 0 is the sound itself, other channels a variant of
it (another note, another draw of the noise), so a wide layout has two unlike channels."""
import zlib

import numpy as np

RATE = 48000


def rng(*key):
    return np.random.default_rng(zlib.crc32(repr(key).encode()))


def ramp(x, seconds=0.005):
    """x with its ends faded in and out so a note starts and stops without a click."""
    m = min(int(seconds * RATE), len(x) // 2)
    if m:
        fade = np.linspace(0, 1, m)
        x[:m] *= fade
        x[-m:] *= fade[::-1]
    return x


def shaped(n, seed, slope, low=20.0):
    """Noise of n samples whose power falls as f^-slope (0 white, 1 pink, 2 brown), RMS 0.1."""
    spectrum = np.fft.rfft(rng("noise", seed).standard_normal(n))
    f = np.maximum(np.fft.rfftfreq(n, 1 / RATE), low)
    spectrum *= f ** (-slope / 2)
    spectrum[0] = 0
    x = np.fft.irfft(spectrum, n)
    return 0.1 * x / np.sqrt(np.mean(x ** 2))


def band(x, low, high):
    """x keeping only what lies from low to high Hz."""
    spectrum = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / RATE)
    spectrum[(f < low) | (f > high)] = 0
    return np.fft.irfft(spectrum, len(x))


def tone(freq, amplitude=0.5):
    return lambda t, ch: amplitude * np.sin(2 * np.pi * freq * (1.26 ** ch) * t + ch)


def melody(t, ch):
    """Pure-tone notes of 1/8 to 1/2 s from 220 Hz to 3.5 kHz, with short gaps."""
    r, x, i = rng("melody", ch), np.zeros(len(t)), 0
    scale = 220 * 2 ** (np.array([0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24, 28, 36, 40]) / 12)
    while i < len(t):
        n = int(r.choice([0.125, 0.25, 0.25, 0.5]) * RATE)
        note = min(n - int(0.015 * RATE), len(t) - i)
        if note > 0:
            x[i:i + note] = ramp(0.4 * np.sin(2 * np.pi * r.choice(scale) * t[:note]))
        i += n
    return x


STEPS = [100, 1000, 250, 4000, 60, 2000, 500, 8000, 150, 3000, 700, 12000]


def steps(t, ch):
    """A tone of another pitch each second: low, middle and high in turn."""
    k = np.floor(t).astype(int) + 3 * ch
    return 0.4 * np.sin(2 * np.pi * np.take(STEPS, k % len(STEPS)) * t)


def rise(t, ch):
    """A tone rising 20 Hz each second from 200 Hz (+ 100 Hz in the other channel)."""
    return 0.5 * np.sin(2 * np.pi * (200 + 100 * ch + 20 * np.floor(t)) * t)


def sweep(kind):
    """From 20 Hz to 20 kHz over the whole sound, linear or logarithmic, up or down; "updown"
    rises in the left channel and falls in the right."""
    def play(t, ch):
        T = len(t) / RATE
        down = kind == "log-down" or (kind == "updown" and ch % 2 == 1)
        tt = T - t if down else t
        if kind == "lin-up":
            phase = 20 * tt + (20000 - 20) * tt ** 2 / (2 * T)
        else:
            k = 20000 / 20
            phase = 20 * T / np.log(k) * (k ** (tt / T) - 1)
        return 0.4 * np.sin(2 * np.pi * phase)
    return play


VOWELS = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240), (530, 1840, 2480),
          (570, 840, 2410)]


def speech(dc=0.0):
    """Words of synthesized syllables: a voiced pulse train through a vowel's three formants, now
    and then a hiss before it, with pauses between words; dc is a constant added throughout."""
    def say(t, ch):
        r, x, i = rng("speech", ch), np.zeros(len(t)), int(0.2 * RATE)
        while i < len(t):
            for _ in range(r.integers(2, 5)):
                n = min(int(r.uniform(0.12, 0.3) * RATE), len(t) - i)
                if n <= 0:
                    break
                if r.random() < 0.3:  # a hiss: s or sh
                    m = min(int(0.08 * RATE), n // 2)
                    x[i:i + m] += ramp(0.15 * band(r.standard_normal(m), 3500, 9000), 0.01)
                    i += m
                    n -= m
                f0 = (115 + 25 * ch) * (1 + 0.1 * np.sin(2 * np.pi * 0.7 * t[i:i + n]))
                pulses = np.diff(np.floor(np.cumsum(f0) / RATE), prepend=0)
                spectrum = np.fft.rfft(pulses)
                f = np.fft.rfftfreq(n, 1 / RATE)
                formants = VOWELS[r.integers(len(VOWELS))]
                spectrum *= sum(1 / (1 + ((f - F) / (60 + F / 20)) ** 2) for F in formants)
                spectrum *= 1 / (1 + f / 3000)
                voiced = np.fft.irfft(spectrum, n)
                x[i:i + n] += ramp(0.3 * voiced / (np.max(np.abs(voiced)) + 1e-9), 0.02)
                i += n
            i += int(r.uniform(0.15, 0.45) * RATE)
        return x + dc
    return say


def music_stereo(n):
    """Bass and kick in the middle, a chord and the snare on the left, hi-hats and a lead on the
    right, as the wide-stereo music of the cases."""
    r = rng("music")
    t = np.arange(n) / RATE
    L, R = np.zeros(n), np.zeros(n)

    def hit(t0, decay, length):
        i0 = int(t0 * RATE)
        m = min(int(length * RATE), n - i0)
        if m <= 0:
            return None, None
        tt = np.arange(m) / RATE
        return i0, np.minimum(tt / 0.001, 1.0) * np.exp(-tt / decay)

    for k in range(int(n / RATE / 0.5)):
        tb = k * 0.5
        if k % 2 == 0:  # kick
            i0, a = hit(tb, 0.12, 0.4)
            if a is not None:
                f = 50 + 70 * np.exp(-(np.arange(len(a)) / RATE) / 0.03)
                s = 0.7 * np.sin(2 * np.pi * np.cumsum(f) / RATE) * a
                L[i0:i0 + len(a)] += s
                R[i0:i0 + len(a)] += s
        else:  # snare
            i0, a = hit(tb, 0.08, 0.3)
            if a is not None:
                s = 0.35 * r.standard_normal(len(a)) * a
                L[i0:i0 + len(a)] += s
                R[i0:i0 + len(a)] += 0.3 * s
        for h in (0, 0.25):  # hi-hats
            i0, a = hit(tb + h, 0.02, 0.08)
            if a is not None:
                s = 0.12 * np.diff(r.standard_normal(len(a) + 1)) * a
                R[i0:i0 + len(a)] += s
                L[i0:i0 + len(a)] += 0.15 * s
    notes = np.array([55.0, 65.41, 73.42, 82.41])
    phase = 2 * np.pi * np.cumsum(notes[(t // 2.0).astype(int) % 4]) / RATE
    bass = 0.18 * sum(np.sin(h * phase) / h for h in range(1, 8))
    L += bass
    R += bass
    for i, fr in enumerate((220.0, 261.63, 329.63)):  # chord
        L += 0.08 * np.sin(2 * np.pi * fr * t + i) * (0.6 + 0.4 * np.sin(2 * np.pi * 0.25 * t))
    lead = np.array([440, 523.25, 587.33, 659.25, 783.99])
    fl = lead[(t / 0.25).astype(int) * 7 % 5]
    R += 0.12 * np.sin(2 * np.pi * np.cumsum(fl) / RATE) * np.exp(-(t % 0.25) / 0.07)
    x = np.vstack([L, R])
    return x / np.max(np.abs(x)) * 0.9


def music(t, ch):
    return music_stereo(len(t))[ch % 2]


def noise(slope):
    return lambda t, ch: shaped(len(t), ("noise", slope, ch), slope)


def rain(t, ch):
    """A soft pink bed under dense drops: bursts of 2-5 ms of bright noise at random levels."""
    r = rng("rain", ch)
    x = 0.3 * band(shaped(len(t), ("rain", ch), 1), 150, 20000)
    for start in r.integers(0, len(t) - RATE // 100, int(300 * len(t) / RATE)):
        m = int(r.uniform(0.002, 0.005) * RATE)
        x[start:start + m] += r.uniform(0.02, 0.3) * r.standard_normal(m) * np.exp(
            -np.arange(m) / (0.3 * m))
    return np.clip(x, -0.95, 0.95)


def applause(t, ch):
    """Dense claps of 6 ms, different in each channel."""
    r = rng("applause", ch)
    x, m = np.zeros(len(t)), int(0.006 * RATE)
    shape = np.exp(-(np.arange(m) / RATE) / 0.0015)
    for start, a in zip(r.integers(0, len(t) - m, int(400 * len(t) / RATE)),
                        r.uniform(0.05, 0.5, int(400 * len(t) / RATE))):
        x[start:start + m] += a * shape * r.standard_normal(m)
    return np.clip(0.7 * x, -1, 1)


def clipped(sound, gain_db):
    """sound mastered loud: raised gain_db and cut off at full scale, as a loud master is."""
    return lambda t, ch: np.clip(10 ** (gain_db / 20) * sound(t, ch), -1.0, 1.0)


def silence(t, ch):
    return np.zeros(len(t))


def near_silence(t, ch):
    """Pink noise 60 dB under full scale."""
    return 0.01 * shaped(len(t), ("near", ch), 1)


def clicks(t, ch):
    """A click of one sample every quarter second."""
    x = np.zeros(len(t))
    x[int(0.1 * RATE) + ch * 600::RATE // 4] = 0.8
    return x


def impulses(t, ch):
    """Twenty impulses of one to three samples at random times and levels."""
    r, x = rng("impulses", ch), np.zeros(len(t))
    for start in r.integers(RATE // 10, len(t) - RATE // 10, 20):
        x[start:start + r.integers(1, 4)] = r.uniform(0.3, 0.9) * r.choice([-1, 1])
    return x


def bursts(t, ch):
    """A 1 kHz tone for 0.3 s of every second, silent between."""
    on = (t % 1.0) < 0.3
    x = 0.5 * np.sin(2 * np.pi * (1000 + 500 * ch) * t) * on
    edge = np.convolve(on.astype(float), np.ones(240) / 240, "same")
    return x * edge


def medley(t, ch):
    """Unlike sounds of 1.5 s each in turn: a tone, pink noise, speech, silence, clicks, music,
    a sweep and a melody."""
    parts = [tone(440), noise(1), speech(), silence, clicks, music, sweep("log-up"), melody]
    n = int(1.5 * RATE)
    x = np.zeros(len(t))
    for k in range(0, len(t), n):
        m = min(n, len(t) - k)
        x[k:k + m] = ramp(parts[(k // n) % len(parts)](t[:m], ch).copy(), 0.002)
    return x


# name: (function, natively stereo, tonal, varied over time, its channels independent draws of
# the same random sound)
SOUNDS = {
    "tone20": (tone(20), False, False, False, False),
    "tone40": (tone(40), False, False, False, False),
    "tone440": (tone(440), False, True, False, False),
    "tone1k-quiet": (tone(1000, 0.03), False, True, False, False),
    "tone5k": (tone(5000), False, True, False, False),
    "tone12k": (tone(12000), False, True, False, False),
    "tone16k": (tone(16000, 0.3), False, False, False, False),
    "melody": (melody, False, True, True, False),
    "steps": (steps, False, True, True, False),
    "rise": (rise, False, True, True, False),
    "sweep-lin-up": (sweep("lin-up"), False, False, True, False),
    "sweep-log-up": (sweep("log-up"), False, False, True, False),
    "sweep-log-down": (sweep("log-down"), False, False, True, False),
    "sweep-updown": (sweep("updown"), True, False, True, False),
    "speech": (speech(), False, False, True, False),
    "speech-dc": (speech(0.2), False, False, True, False),
    "music": (music, True, False, True, False),
    "white": (noise(0), False, False, False, True),
    "pink": (noise(1), False, False, False, True),
    "brown": (noise(2), False, False, False, True),
    "rain": (rain, False, False, False, True),
    "applause": (applause, True, False, False, True),
    "silence": (silence, False, False, False, False),
    "near-silence": (near_silence, False, False, False, True),
    "clicks": (clicks, False, False, True, False),
    "impulses": (impulses, False, False, True, False),
    "bursts": (bursts, False, True, True, False),
    "medley": (medley, False, False, True, False),
    # Loud masters: music whose peaks 9 dB over full scale are cut off, and pink noise at -9 dBFS
    # RMS whose peaks are.
    "music-clipped": (clipped(music, 9), True, False, True, False),
    "pink-clipped": (clipped(noise(1), 11), False, False, False, True),
}


def layout(sound, name, seconds):
    """The channels of a sound in a layout: center (both channels alike), wide (unlike), mono,
    left (the right channel silent), rquiet (the right channel 20 dB under the left) or 5.1."""
    t = np.arange(int(seconds * RATE)) / RATE
    f = SOUNDS[sound][0]
    if name == "mono":
        return np.vstack([f(t, 0)])
    if name == "center":
        return np.vstack([f(t, 0), f(t, 0)])
    if name == "wide":
        return np.vstack([f(t, 0), f(t, 1)])
    if name == "left":
        return np.vstack([f(t, 0), np.zeros(len(t))])
    if name == "rquiet":
        return np.vstack([f(t, 0), 0.1 * f(t, 1)])
    if name == "5.1":  # FL FR FC LFE BL BR
        lfe = 0.3 * np.sin(2 * np.pi * 45 * t)
        return np.vstack([f(t, 0), f(t, 1), f(t, 2), lfe, 0.5 * f(t, 3), 0.5 * f(t, 4)])
    raise ValueError(name)
