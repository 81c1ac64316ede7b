#!/usr/bin/python3
"""Makes the reference / distorted image pairs of the butteraugli distance table.

    make-pairs.py OUTDIR            the pairs, pairs.tsv, and a check of every file's pixels
    make-pairs.py --record OUTDIR   the same, writing pixels.sha256 beside this script instead
    make-pairs.py --mosaic W H OUT  one W x H photograph mosaic as an 8-bit PPM (for benchmarks)

The pairs come from the photographs in Debian 12's python3-skimage, each made 8-bit RGB (gray
ones replicated into the three channels) and round-tripped through the codecs with the worker's
own command lines:

    <stem>.ref.png             the photograph, a PNG without ancillary chunks (read as sRGB)
    <stem>.jpeg-qQ.png         /usr/bin/cjpeg -quality Q | djpeg -rgb
    <stem>.webp-qQ.png         cwebp -m 6 -q Q -af -sharp_yuv … | dwebp
    <stem>.avif-qQ.png         avifenc at the worker's quantizer for Q, -s 6 -j 2 … | avifdec --depth 8
    mosaic-WxH.*.crop-I.ppm    the judge crops of a W x H mosaic of the photographs and of its
                               round trip, cut as the worker's ladder cuts them: binary 8-bit
                               PPMs of the spans of at most 1792 pixels widened by 64 on each
                               side where the image allows
    pairs.tsv                  reference, distorted_recipe, ref_file, dist_file

Every output is then checked against pixels.sha256: the digests of the pixels that Debian's
butteraugli_main measured for the table (SHA-256 of "RGB <w>x<h>\\n" and the raw pixels), so
PNG bytes may differ but pixels may not. avifenc's output depends on its thread count (-j 1
and -j 2 give different files; -j 2 and more give the same), hence the fixed -j 2. avifenc
runs at speed 6, not the worker's 4: the same kind of artefacts at a sixth of the encoder's
time (speed 4 took 6.7 processor-seconds per megapixel), which keeps the pairs cheap to remake.

Needs Debian 12's python3-skimage, python3-pil, libjpeg-turbo-progs 2.1.5, webp 1.2.4 and
libavif-bin 0.11.1 (libaom 3.6.0, dav1d 1.0.0), through /usr/bin. One Python process makes
everything; the codec runs go on at once, one per processor this process may use.
"""
import concurrent.futures
import hashlib
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.environ.get("SKIMAGE_DATA", "/usr/lib/python3/dist-packages/skimage/data")
CHECKSUMS = os.path.join(HERE, "pixels.sha256")

# Real photographs only (skimage's drawings, scans of text and synthetic images are left out).
# The two largest, retina (2 megapixels, mostly black) and hubble_deep_field (0.9), appear only
# in the mosaics, which keeps the pairs to about 34 megapixels.
PHOTOGRAPHS = ["astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "motorcycle_left.png",
               "camera.png", "moon.png", "brick.png", "grass.png", "gravel.png", "ihc.png",
               "coins.png"]
MOSAIC_PHOTOGRAPHS = ["coffee.png", "astronaut.png", "retina.jpg", "chelsea.png", "rocket.jpg",
                      "motorcycle_left.png", "hubble_deep_field.jpg", "camera.png", "ihc.png",
                      "grass.png", "motorcycle_right.png", "moon.png", "gravel.png", "brick.png"]
CELL_WIDTH, CELL_HEIGHT = 400, 300

# Photograph i takes the qualities at positions i, i + step, … of its codec's list (wrapping),
# so every quality is measured on several photographs and every photograph at low and high ones.
QUALITIES = {
    "jpeg": ([40, 50, 60, 70, 80, 90, 95, 98], 3, 3),
    "webp": ([40, 55, 70, 80, 90, 98], 3, 2),
    "avif": ([40, 55, 70, 80, 90, 98], 2, 3),
}
# Mosaics cut into judge crops: 2 x 2 crops, 2 side by side, 2 one above the other.
MOSAICS = [("jpeg", 85, 1801, 1801), ("webp", 80, 1801, 600), ("avif", 60, 600, 1801)]

# The worker's judge crops: tileSide and tileMargin of its quality search.
TILE_SIDE, TILE_MARGIN = 1792, 64


def judge_spans(length):
    tiles = (length + TILE_SIDE - 1) // TILE_SIDE
    core = (length + tiles - 1) // tiles
    return [(max(0, i * core - TILE_MARGIN), min(length, (i + 1) * core + TILE_MARGIN))
            for i in range(tiles)]


def judge_crops(width, height):
    """Rows outer, columns inner: (x, y, width, height)."""
    return [(x0, y0, x1 - x0, y1 - y0)
            for y0, y1 in judge_spans(height) for x0, x1 in judge_spans(width)]


def rgb(path):
    image = Image.open(path)
    image.load()
    image = image.convert("RGB")
    return Image.frombytes("RGB", image.size, image.tobytes())  # drops every ancillary chunk


def mosaic(width, height):
    """Cells of 400 x 300 cut from the middle of the photographs in turn, rows outer."""
    canvas = Image.new("RGB", (width, height))
    photographs = [rgb(os.path.join(DATA, name)) for name in MOSAIC_PHOTOGRAPHS]
    index = 0
    for top in range(0, height, CELL_HEIGHT):
        for left in range(0, width, CELL_WIDTH):
            photograph = photographs[index % len(photographs)]
            x = (photograph.width - CELL_WIDTH) // 2
            y = (photograph.height - CELL_HEIGHT) // 2
            canvas.paste(photograph.crop((x, y, x + CELL_WIDTH, y + CELL_HEIGHT)), (left, top))
            index += 1
    return canvas


def ppm_bytes(image):
    return b"P6\n%d %d\n255\n" % image.size + image.tobytes()


def avif_quantizer(quality):
    return ((100 - quality) * 63 + 50) // 100


def round_trip(codec, quality, ppm, png, work, stem):
    """Encodes and decodes with the worker's command lines; returns the recipe and the pixels."""
    stem = f"{stem}.{codec}-q{quality}"
    encoded = f"{work}/{stem}.{codec}"
    decoded = f"{work}/{stem}.decoded." + ("ppm" if codec == "jpeg" else "png")
    if codec == "jpeg":
        encoder = ["cjpeg", "-quality", str(quality)]
        decoder = ["djpeg", "-rgb"]
        encode = encoder + ["-outfile", encoded, ppm]
        decode = decoder + ["-outfile", decoded, encoded]
    elif codec == "webp":
        encoder = ["cwebp", "-m", "6", "-q", str(quality), "-af", "-sharp_yuv", "-alpha_q", "100",
                   "-metadata", "icc"]
        decoder = ["dwebp"]
        encode = encoder + ["-quiet", png, "-o", encoded]
        decode = decoder + ["-quiet", encoded, "-o", decoded]
    else:
        q = str(avif_quantizer(quality))
        encoder = ["avifenc", "--min", q, "--max", q, "--minalpha", "0", "--maxalpha", "0", "-s",
                   "6", "-j", "2", "-y", "420", "--cicp", "1/13/6", "-a", "color:tune=ssim"]
        decoder = ["avifdec", "--depth", "8"]
        encode = encoder + [png, encoded]
        decode = decoder + [encoded, decoded]
    for command in (encode, decode):
        subprocess.run(["/usr/bin/" + command[0]] + command[1:], check=True,
                       stdout=subprocess.DEVNULL)
    return " ".join(encoder) + " | " + " ".join(decoder), rgb(decoded)


def write_reference(image, out, work, stem):
    """The reference as a clean PNG in OUT and, for cjpeg, as a PPM in WORK."""
    image.save(f"{out}/{stem}.ref.png", format="PNG", compress_level=1)
    with open(f"{work}/{stem}.ref.ppm", "wb") as ppm:
        ppm.write(ppm_bytes(image))
    return f"{work}/{stem}.ref.ppm", f"{out}/{stem}.ref.png"


def whole_photograph_pairs(out, work, pool):
    jobs = []
    for i, name in enumerate(PHOTOGRAPHS):
        stem = os.path.splitext(name)[0]
        ppm, png = write_reference(rgb(os.path.join(DATA, name)), out, work, stem)
        for codec, (qualities, count, step) in QUALITIES.items():
            for k in range(count):
                quality = qualities[(i + k * step) % len(qualities)]
                job = pool.submit(round_trip, codec, quality, ppm, png, work, stem)
                jobs.append((name, stem, codec, quality, job))
    rows = []
    for name, stem, codec, quality, job in jobs:
        recipe, decoded = job.result()
        distorted = f"{stem}.{codec}-q{quality}.png"
        decoded.save(f"{out}/{distorted}", format="PNG", compress_level=1)
        rows.append((name, recipe, f"{stem}.ref.png", distorted))
    return rows


def mosaic_crop_pairs(out, work, pool):
    jobs = []
    for codec, quality, width, height in MOSAICS:
        stem = f"mosaic-{width}x{height}"
        image = mosaic(width, height)
        ppm, png = write_reference(image, work, work, stem)
        job = pool.submit(round_trip, codec, quality, ppm, png, work, stem)
        jobs.append((stem, image, codec, quality, job))
    rows = []
    for stem, image, codec, quality, job in jobs:
        recipe, decoded = job.result()
        for i, (x, y, w, h) in enumerate(judge_crops(*image.size)):
            box = (x, y, x + w, y + h)
            reference = f"{stem}.ref.crop-{i}.ppm"
            distorted = f"{stem}.{codec}-q{quality}.crop-{i}.ppm"
            for file, pixels in ((reference, image), (distorted, decoded)):
                with open(f"{out}/{file}", "wb") as crop:
                    crop.write(ppm_bytes(pixels.crop(box)))
            rows.append((stem, f"{recipe} | crop {x},{y} {w}x{h}", reference, distorted))
    return rows


def pixel_digest(path):
    image = Image.open(path)
    image.load()
    header = ("%s %dx%d\n" % (image.mode, *image.size)).encode()
    return hashlib.sha256(header + image.tobytes()).hexdigest()


def check(out, rows, record):
    files = sorted({file for row in rows for file in row[2:]})
    digests = {file: pixel_digest(os.path.join(out, file)) for file in files}
    if record:
        with open(CHECKSUMS, "w") as sums:
            sums.writelines(f"{digests[file]}  {file}\n" for file in files)
        print(f"recorded the pixels of {len(files)} files in {CHECKSUMS}")
        return True
    expected = dict(reversed(line.split()) for line in open(CHECKSUMS))
    bad = [file for file in files if expected.get(file) != digests[file]]
    bad += [file + " (missing)" for file in expected if file not in digests]
    print(f"{len(files) - len(bad)} of {len(expected)} files have the measured pixels")
    if bad:
        print("pixels differ from the measured files (the table does not apply to them): " +
              ", ".join(bad))
    return not bad


def main(arguments):
    if len(arguments) == 4 and arguments[0] == "--mosaic":
        with open(arguments[3], "wb") as ppm:
            ppm.write(ppm_bytes(mosaic(int(arguments[1]), int(arguments[2]))))
        return 0
    record = arguments[:1] == ["--record"]
    if record:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    out = arguments[0]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(
            len(os.sched_getaffinity(0))) as pool:
        rows = whole_photograph_pairs(out, work, pool) + mosaic_crop_pairs(out, work, pool)
    with open(os.path.join(out, "pairs.tsv"), "w") as table:
        table.write("reference\tdistorted_recipe\tref_file\tdist_file\n")
        table.writelines("\t".join(row) + "\n" for row in rows)
    return 0 if check(out, rows, record) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
