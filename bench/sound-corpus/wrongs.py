"""Copies of a source's played sound that a listener hears as wrong, each made only where the
source lets a listener hear it (a dropout where there is sound, a band changed where the source
has sound in it, channels swapped where they differ), with the truth a listener would tell: what,
where (seconds on the copy's timeline, "-" for all of it) and which channel ("left", "right",
"both", or "-" when either may be named)."""
from dataclasses import dataclass

import numpy as np

import sounds

RATE = sounds.RATE
HEARD = 0.01  # -40 dBFS RMS: sound a listener hears
SILENT = 10 ** (-70 / 20)


@dataclass
class Wrong:
    kind: str
    sound: np.ndarray
    where: str
    channel: str
    detail: str


def rms(x):
    return float(np.sqrt(np.mean(np.square(x)))) if x.size else 0.0


def sounding(x, c, a, length):
    """Whether channel c sounds throughout [a, a + length): loud enough over it, and in every
    10 ms of it."""
    part = x[c, int(a * RATE):int((a + length) * RATE)]
    tens = part[:len(part) // 480 * 480].reshape(-1, 480)
    return rms(part) > 2 * HEARD and tens.size and np.sqrt(np.mean(tens ** 2, axis=1)).min() > 0.003


def gain_curve(n, low, high, decibels):
    """Gains of an n-sample spectrum: decibels from low to high Hz, easing to 0 dB over a sixth
    of an octave outside; decibels None removes the band."""
    f = np.maximum(np.fft.rfftfreq(n, 1 / RATE), 1.0)
    outside = np.maximum(np.log2(low / f), np.log2(f / high)).clip(0, None)
    weight = (1 - outside * 6).clip(0, 1)
    if decibels is None:
        return 1 - weight
    return 10 ** (decibels * weight / 20)


def playing(x):
    """1 where either channel plays at -80 dBFS or louder over 10 ms, easing to 0 over 10 ms
    where both fall silent: a band made louder or quieter for a while changes what plays there,
    and adds nothing where the source is silent, as a filter's ringing would."""
    power = np.convolve((x ** 2).max(axis=0), np.ones(480) / 480, "same")
    return np.convolve(power > 1e-8, np.ones(480, dtype=int), "same") / 480


def filtered(x, gains):
    return np.vstack([np.fft.irfft(np.fft.rfft(c) * gains, len(c)) for c in x])


def band_level(x, low, high):
    spectrum = np.abs(np.fft.rfft(x.mean(axis=0))) ** 2
    f = np.fft.rfftfreq(x.shape[1], 1 / RATE)
    inside = spectrum[(f >= low) & (f <= high)].sum()
    return inside / (spectrum.sum() + 1e-30), np.sqrt(2 * inside) / x.shape[1]


class Maker:
    def __init__(self, x, name):
        self.x, self.name = x, name
        # What a listener hears of it: nothing under 25 Hz, no DC, nothing above what AAC at
        # 128k keeps; whether a copy is wrong is judged on this alone.
        self.a = np.vstack([sounds.band(c, 25, 15000) for c in x])
        # Where it comes from is heard only above the bass.
        self.placed = np.vstack([sounds.band(c, 150, 15000) for c in x])
        # Where steady sound comes from is heard by the phase between the channels, below
        # 1.5 kHz.
        self.phased = self.phase_band(x)
        self.rng = sounds.rng("wrong", name)
        self.channels = x.shape[0]
        self.seconds = x.shape[1] / RATE
        self.stereo = self.channels == 2
        self.heard = [rms(c) > 0.003 for c in self.a]
        entry = sounds.SOUNDS[max((k for k in sounds.SOUNDS if name.startswith(k + "-")),
                                  key=len)]
        self.tonal, self.varied, self.drawn = entry[2], entry[3], entry[4]

    def phase_band(self, x):
        return np.vstack([sounds.band(c, 150, 1500) for c in x]) if x.shape[0] == 2 else None

    def placed_otherwise(self, y):
        """Whether a listener hears the channels of y placed otherwise than the source's: sound
        that varies over time by when each channel plays it; steady sound (a tone, noise) only
        by the phase between the channels, where the two channels' likeness below 1.5 kHz
        changes by 0.3 or more (one channel of a 1 kHz tone 10 ms late, or of a 5 kHz tone
        inverted, sounds as the source does)."""
        if self.varied:
            return True

        def likeness(low):
            return float(np.corrcoef(low)[0, 1]) if min(rms(c) for c in low) > 0.003 else 0.0
        return abs(likeness(self.phased) - likeness(self.phase_band(y))) >= 0.3

    def pick(self, values, rng=None):
        return values[(rng or self.rng).integers(len(values))]

    def times(self, length, rng=None):
        """Candidate starts, in a fixed random order, keeping clear of the ends."""
        starts = np.arange(0.8, self.seconds - length - 0.8, 0.05)
        (rng or self.rng).shuffle(starts)
        return [round(float(a), 2) for a in starts]

    def names(self, cs):
        """The channel a listener hears a change to channels cs in: "both" when both sound
        alike loud, the one that sounds, or "-" when one is much quieter than the other."""
        if not self.stereo:
            return "both"
        cs = [c for c in cs if self.heard[c]]
        if len(cs) == 1:
            return ["left", "right"][cs[0]]
        return "both" if abs(20 * np.log10(rms(self.a[0]) / rms(self.a[1]))) <= 10 else "-"

    def dropout(self):
        length = self.pick([0.03, 0.05, 0.1, 0.2, 0.4])
        cs = [0, 1] if self.stereo else list(range(self.channels))
        if self.stereo:
            cs = self.pick([[0, 1], [0], [1]])
        cs = [c for c in cs if self.heard[c]]
        for a in self.times(length) if cs else []:
            if all(sounding(self.a, c, a, length) for c in cs):
                y = self.x.copy()
                y[cs, int(a * RATE):int((a + length) * RATE)] = 0
                heard = self.names(cs)
                return Wrong(f"dropout-{length:g}s-{heard.replace('-', 'either')}-at{a:.2f}s",
                             y, f"{a:.2f}", heard, f"silent for {length:g} s")

    def level(self):
        if not any(self.heard):
            return None
        db = self.pick([2, -2, 3, -3, 4, -4, 6, -6])
        if np.abs(self.x).max() * 10 ** (db / 20) > 0.99:
            db = -abs(db)
        return Wrong(f"level{db:+d}dB", self.x * 10 ** (db / 20), "-", self.names([0, 1]),
                     f"{abs(db)} dB {'louder' if db > 0 else 'quieter'}")

    def level_settled(self):
        """The whole sound 2 dB quieter, the least a listener hears, in a sound long enough (a
        minute or more) for a codec's rate control to settle: FFmpeg's AAC encoder then plays
        noise of its own beside broadband noise that makes up most of the energy taken."""
        if self.seconds < 60 or not any(self.heard):
            return None
        return Wrong("level-2dB-settled", self.x * 10 ** (-2 / 20), "-", self.names([0, 1]),
                     "2 dB quieter")

    def band(self):
        bands = [(200, 800), (1000, 4000), (4000, 16000)]
        shares = [band_level(self.a, lo, hi) for lo, hi in bands]
        heard = [i for i, (share, level) in enumerate(shares) if share > 0.05 and level > 0.005]
        if not heard:
            return None
        lo, hi = bands[self.pick(heard)]
        db = self.pick([4, -4])
        y = filtered(self.x, gain_curve(self.x.shape[1], lo, hi, db))
        if np.abs(y).max() > 0.99:
            db, y = -4, filtered(self.x, gain_curve(self.x.shape[1], lo, hi, -4))
        return Wrong(f"band{db:+d}dB-{lo}-{hi}Hz", y, "-", self.names([0, 1]),
                     f"{abs(db)} dB {'louder' if db > 0 else 'quieter'} from {lo} to {hi} Hz")

    def band_for_a_second(self):
        """One band of two octaves 4 dB louder or quieter for one second where it sounds."""
        rng = sounds.rng("band for a second", self.name)
        db = self.pick([4, -4], rng)
        if np.abs(self.x).max() * 10 ** (db / 20) > 0.99:
            db = -4
        for lo, hi in rng.permutation([(200, 800), (1000, 4000), (4000, 16000)]):
            for a in self.times(1.0, rng):
                share, level = band_level(self.a[:, int(a * RATE):int((a + 1) * RATE)], lo, hi)
                if share > 0.05 and level > 0.005:
                    inside = np.zeros(self.x.shape[1])
                    inside[int(a * RATE):int((a + 1) * RATE)] = 1
                    inside = np.convolve(inside, np.ones(480) / 480, "same")
                    changed = filtered(self.x, gain_curve(self.x.shape[1], lo, hi, db))
                    return Wrong(f"bandsec{db:+d}dB-{lo}-{hi}Hz-at{a:.2f}s",
                                 self.x + (changed - self.x) * inside * playing(self.x),
                                 f"{a:.2f}",
                                 self.names([0, 1]),
                                 f"{abs(db)} dB {'louder' if db > 0 else 'quieter'} from {lo} "
                                 f"to {hi} Hz for 1 s")

    def band_removed(self):
        for lo, hi in [(8000, 16000), (1000, 4000)]:
            share, level = band_level(self.a, lo, hi)
            if share > 0.02 and level > 0.003:
                y = filtered(self.x, gain_curve(self.x.shape[1], lo, hi, None))
                return Wrong(f"removed-{lo}-{hi}Hz", y, "-", self.names([0, 1]),
                             f"nothing from {lo} to {hi} Hz")

    def channel_late(self):
        if not (self.stereo and all(self.heard)) or abs(
                20 * np.log10(rms(self.a[0]) / rms(self.a[1]))) > 10:
            return None
        c, ms = self.pick([0, 1]), self.pick([10, 15, 20])
        y = self.x.copy()
        d = int(ms * RATE / 1000)
        y[c] = np.concatenate([np.zeros(d), self.x[c, :-d]])
        if not self.placed_otherwise(y):
            return None
        return Wrong(f"late-{['left', 'right'][c]}-{ms}ms", y, "-", ["left", "right"][c],
                     f"the {['left', 'right'][c]} channel {ms} ms late")

    def late(self):
        if not (self.varied and any(self.heard)):
            return None
        ms = self.pick([40, 60, 100, 250, 500])
        d = int(ms * RATE / 1000)
        y = np.hstack([np.zeros((self.channels, d)), self.x[:, :-d]])
        # A sound that repeats itself (a click every quarter second played a quarter second
        # late) sounds the same late.
        if rms(self.a[:, :-d] - self.a[:, d:]) < 0.1 * rms(self.a[:, d:]):
            return None
        return Wrong(f"late-{ms}ms", y, "-", self.names([0, 1]), f"all {ms} ms late")

    def stretch(self):
        """A stretch played again in place of what follows it, or replaced by another."""
        if not self.varied:
            return None
        length = self.pick([0.1, 0.2, 0.3, 0.5])
        again = self.rng.random() < 0.5
        for a in self.times(2 * length):
            i, n = int(a * RATE), int(length * RATE)
            if not any(sounding(self.a, c, a, 2 * length) for c in range(self.channels)):
                continue
            b = int(((a + self.seconds / 2) % (self.seconds - length - 1) + 0.5) * RATE)
            to, taken = (i + n, i) if again else (i, b)
            was, now = self.a[:, to:to + n], self.a[:, taken:taken + n]
            if rms(now - was) > 0.5 * rms(was):
                y = self.x.copy()
                y[:, to:to + n] = now
                if again:
                    at = f"{a + length:.2f}"
                    return Wrong(f"repeat-{length:g}s-at{at}s", y, at, "-",
                                 f"{length:g} s played again")
                return Wrong(f"replaced-{length:g}s-at{a:.2f}s", y, f"{a:.2f}", "-",
                             f"{length:g} s of other sound")

    def unlike_channels(self):
        """Whether a listener hears the channels swapped or folded into one: they play unlike
        sound, not two draws of the same noise alike loud (each channel sounds as the other)."""
        placed = self.placed
        if not (self.stereo and min(rms(c) for c in placed) > 0.003):
            return False
        if self.drawn and abs(20 * np.log10(rms(placed[0]) / rms(placed[1]))) < 1:
            return False
        return rms(placed[0] - placed[1]) > 0.3 * rms(placed)

    def swapped(self):
        if self.unlike_channels():
            return Wrong("swapped", self.x[::-1].copy(), "-", "-", "channels swapped")

    def mono(self):
        if self.unlike_channels():
            return Wrong("mono", np.vstack([self.x.mean(axis=0)] * 2), "-", "-", "folded to mono")

    def noise(self):
        db = self.pick([-35, -40, -45, -50])
        frames = self.x[:, :self.x.shape[1] // 2400 * 2400].reshape(self.channels, -1, 2400)
        quiet = (np.sqrt(np.mean(frames ** 2, axis=2)) < SILENT).all(axis=0)
        run = 0
        for k, q in enumerate(quiet):
            run = run + 1 if q else 0
            start = max((k - run + 1) * 0.05 + 0.1, 0.3)
            if start + 0.6 <= (k + 1) * 0.05 and start + 0.5 < self.seconds - 0.3:
                cs, channel = list(range(self.channels)), "both"
                break
        else:
            if not (self.stereo and self.heard[0] and not self.heard[1]):
                return None
            cs, channel, start = [1], "right", 2.0
        y = self.x.copy()
        i, n = int(start * RATE), RATE // 2
        noise = sounds.rng("added", self.name).standard_normal((len(cs), n))
        y[cs, i:i + n] += 10 ** (db / 20) * noise * sounds.ramp(np.ones(n), 0.01)
        return Wrong(f"noise{db}dB-{channel}-at{start:.2f}s", y, f"{start:.2f}", channel,
                     f"noise at {db} dBFS where the source is silent")

    def inverted(self):
        if not (self.stereo and all(self.heard)):
            return None
        if np.corrcoef(self.a)[0, 1] < 0.5:
            return None
        c = self.pick([0, 1])
        y = self.x.copy()
        y[c] = -y[c]
        if not self.placed_otherwise(y):
            return None
        name = ["left", "right"][c]
        return Wrong(f"inverted-{name}", y, "-", name, f"the {name} channel's polarity inverted")

    def pitch(self):
        if not self.tonal:
            return None
        ratio, length = 2 ** (1 / 12), 0.5
        for a in self.times(length * ratio):
            if any(sounding(self.a, c, a, length * ratio) for c in range(self.channels)):
                i, n = int(a * RATE), int(length * RATE)
                y = self.x.copy()
                taken = np.arange(n) * ratio
                for c in range(self.channels):
                    y[c, i:i + n] = np.interp(taken, np.arange(int(n * ratio) + 2),
                                              self.x[c, i:i + int(n * ratio) + 2])
                return Wrong(f"pitch+1st-at{a:.2f}s", y, f"{a:.2f}", "-",
                             "0.5 s a semitone higher")


def all_of(x, name):
    """Every wrong copy the source x (channels x n, as played) lets a listener hear."""
    maker = Maker(x, name)
    kinds = [maker.dropout, maker.level, maker.level_settled, maker.band, maker.band_removed,
             maker.channel_late,
             maker.late, maker.stretch, maker.swapped, maker.mono, maker.noise, maker.inverted,
             maker.pitch, maker.band_for_a_second]
    # One at a time: a long sound's copies do not all fit in memory at once.
    return (w for w in (kind() for kind in kinds) if w is not None)
