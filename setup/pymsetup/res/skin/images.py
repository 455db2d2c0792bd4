"""Draws the install window's skin images (Pillow): draw() -> {archive path: PNG bytes}, in a theme's colours."""
import io
import shutil
import subprocess

from PIL import Image, ImageChops, ImageDraw, ImageFilter

WIDTH, HEIGHT = 600, 460
# The large backgrounds get a drawn DPI variant (name@200.png), which the toolkit scales down for 120 to 168 DPI; it
# scales the small images itself.
BACKGROUND_SCALES = {"": 1.0, "@200": 2.0}
# The coloured band's ramp and soft light lie behind every view (the tab's image, stretched smoothly to its place):
# a soft picture stored at an eighth of its size. The views' backgrounds hold only what is sharp, the white body below
# the band's edge among it: a smooth ramp is what costs a PNG most.
BAND = "Image/BkBand.png"
BAND_SCALE = 0.125

# Where the layout puts things the backgrounds frame (96-DPI pixels, Layout/Layout.xml).
INIT_HERO = 244            # the first view's coloured band ends about here
INSTALL_BUTTON = (192, 358, 408, 396)
INSTALL_HERO = 330         # the progress view's band
COMPLETE_HERO = 170        # the completion view's band, the cards overlapping its edge
COMPLETE_CARDS = ((40, 140, 290, 290), (310, 140, 560, 290))

THEME = {
    "hero": ((40, 110, 255), (104, 84, 245), (150, 92, 240)),   # top left, middle, bottom right
    "glow": (255, 255, 255),
    "accent": ((58, 120, 255), (112, 86, 250)),                  # the primary button, left to right
    "accent_hot": ((84, 142, 255), (134, 110, 252)),
    "accent_pushed": ((38, 92, 220), (88, 64, 212)),
    "disabled": (200, 205, 214),
    "body": (255, 255, 255),
    "line": (214, 219, 228),
    "glyph": (110, 122, 140),
    "tile": ((255, 255, 255), (236, 241, 255)),
    "mark": "sail",
    "partner": ((255, 196, 64), (246, 142, 38)),
    "day": ((120, 190, 255), (200, 228, 255)),
    "night": ((30, 34, 88), (84, 66, 150)),
    "hills": ((72, 178, 140), (40, 140, 120)),
    "cards": ((255, 138, 101), (255, 183, 77), (79, 195, 247), (129, 140, 248), (77, 208, 160), (240, 98, 146)),
    "close_hot": (232, 72, 72),
}


def _lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def _lut(stops):
    """A 256-entry colour ramp through evenly spaced stops."""
    out = []
    for i in range(256):
        t = i / 255 * (len(stops) - 1)
        k = min(int(t), len(stops) - 2)
        out.append(_lerp(stops[k], stops[k + 1], t - k))
    return out


class Canvas:
    """An RGBA image drawn in 96-DPI coordinates at a scale; shapes are drawn supersampled, then reduced."""

    def __init__(self, width, height, scale=1.0):
        self.scale = scale
        self.size = (round(width * scale), round(height * scale))
        self.ss = max(2, round(4 / scale))
        self.image = Image.new("RGBA", self.size, (0, 0, 0, 0))

    def mask(self, paint, blur=0.0):
        """An alpha mask: paint(draw, k) draws in 96-DPI units where k(value, ...) converts to mask pixels."""
        big = Image.new("L", (self.size[0] * self.ss, self.size[1] * self.ss), 0)
        factor = self.scale * self.ss

        def k(*values):
            return [v * factor for v in values]
        paint(ImageDraw.Draw(big), k)
        small = big.resize(self.size, Image.LANCZOS)
        return small.filter(ImageFilter.GaussianBlur(blur * self.scale)) if blur else small

    def gradient(self, stops, direction="vertical", box=None):
        """A colour ramp over the canvas (or over box = l, t, r, b): vertical, horizontal or diagonal."""
        left, top, right, bottom = box or (0, 0, self.size[0] / self.scale, self.size[1] / self.scale)
        w = max(1, round((right - left) * self.scale))
        h = max(1, round((bottom - top) * self.scale))
        ramp = Image.linear_gradient("L")  # 256 x 256, black at the top
        if direction == "horizontal":
            ramp = ramp.rotate(90)  # black on the left
        ramp = ramp.resize((w, h), Image.BILINEAR)
        if direction == "diagonal":
            across = Image.linear_gradient("L").rotate(90).resize((w, h))
            ramp = Image.blend(ramp, across, 0.5)
        lut = _lut(stops)
        channels = [ramp.point([c[i] for c in lut]) for i in range(3)]
        layer = Image.new("RGBA", self.size, (0, 0, 0, 0))
        layer.paste(Image.merge("RGB", channels), (round(left * self.scale), round(top * self.scale)))
        return layer

    def fill(self, colour, mask, opacity=1.0):
        """Lays a colour (RGB) or a layer (RGBA image) over the canvas through the mask."""
        layer = colour.copy() if isinstance(colour, Image.Image) else Image.new("RGBA", self.size, (*colour, 255))
        if opacity < 1.0:
            mask = mask.point(lambda v: round(v * opacity))
        layer.putalpha(ImageChops.multiply(layer.getchannel("A"), mask))
        self.image.alpha_composite(layer)

    def shadow(self, box, radius, blur, opacity, offset=(0, 4), colour=(30, 40, 80)):
        left, top, right, bottom = box
        dx, dy = offset
        self.fill(colour, self.mask(lambda d, k: d.rounded_rectangle(
            k(left + dx, top + dy, right + dx, bottom + dy), radius=k(radius)[0], fill=255), blur), opacity)

    def png(self, palette=False):
        """The image as a PNG; an opaque one without its alpha channel (colour type 2), which packs smaller. With
        `palette`, in 256 colours and alpha (_palette)."""
        image = self.image
        if image.getchannel("A").getextrema() == (255, 255):
            image = image.convert("RGB")
        out = io.BytesIO()
        image.save(out, "PNG", optimize=True)
        return _palette(out.getvalue()) if palette else out.getvalue()


def _palette(png):
    """A large picture in 256 colours with alpha, dithered (pngquant: the same bytes for the same image), at about
    half the bytes and no visible change; the image as it is when pngquant cannot keep that quality. Not for the
    band image: stretched, its dithering would show."""
    tool = shutil.which("pngquant")
    if tool is None:
        raise RuntimeError("images.py: pngquant is missing (cmake/bootstrap-system.sh installs it)")
    run = subprocess.run([tool, "--quality", "85-100", "--speed", "1", "--strip", "-"], input=png,
                         capture_output=True, check=False)
    if run.returncode == 99:  # the quality asked for cannot be kept
        return png
    if run.returncode != 0:
        raise RuntimeError(f"images.py: pngquant failed: {run.stderr.decode(errors='replace').strip()}")
    return min(run.stdout, png, key=len)


def _full(d, k, box):
    d.rectangle(k(*box), fill=255)


def band_image(theme):
    """The band's diagonal ramp with its soft light (a few large blurred discs), under every view (BAND)."""
    c = Canvas(WIDTH, INSTALL_HERO, BAND_SCALE)
    c.fill(c.gradient(theme["hero"], "diagonal"), c.mask(lambda d, k: _full(d, k, (0, 0, WIDTH, INSTALL_HERO))))
    for (x, y, r, a) in ((90, -40, 170, 0.22), (520, INIT_HERO - 70, 130, 0.14), (470, 30, 60, 0.12),
                         (150, INIT_HERO - 40, 70, 0.10)):
        c.fill(theme["glow"], c.mask(lambda d, k: d.ellipse(k(x - r, y - r, x + r, y + r), fill=255), blur=r / 3), a)
    return c.png()


def _wave_band(canvas, height, theme, swell=18):
    """A view's coloured band (BAND shows through): the white body below its gently curved lower edge."""
    def band(d, k):
        d.rectangle(k(0, 0, WIDTH, height - swell), fill=255)
        d.ellipse(k(-260, height - swell * 5, WIDTH + 260, height), fill=255)
    clip = canvas.mask(band)
    canvas.fill(theme["body"], ImageChops.invert(clip))
    # Two thin rings, cut by the band's edges, for depth.
    for (x, y, r, a) in ((560, -10, 120, 0.16), (30, height - 30, 90, 0.12)):
        ring = canvas.mask(lambda d, k: d.ellipse(k(x - r, y - r, x + r, y + r), outline=255,
                                                  width=max(1, round(k(1.5)[0]))))
        canvas.fill(theme["glow"], ImageChops.multiply(ring, clip), a)


def _mark(canvas, cx, cy, size, theme, shadow=True):
    """The product mark: a rounded tile holding the theme's emblem (a sail over a wave, or a leaf)."""
    half = size / 2
    box = (cx - half, cy - half, cx + half, cy + half)
    radius = size * 0.26
    if shadow:
        canvas.shadow(box, radius, size * 0.12, 0.35, (0, size * 0.06))
    canvas.fill(canvas.gradient(theme["tile"], "vertical", box),
                canvas.mask(lambda d, k: d.rounded_rectangle(k(*box), radius=k(radius)[0], fill=255)))
    s = size / 96  # the emblem is drawn on a 96 grid centred in the tile
    accent = canvas.gradient(theme["accent"], "diagonal", box)

    def at(x, y):
        return cx + (x - 48) * s, cy + (y - 48) * s
    if theme["mark"] == "sail":
        main = [at(50, 18), at(50, 62), at(24, 62)]
        jib = [at(56, 28), at(74, 62), at(56, 62)]
        canvas.fill(accent, canvas.mask(lambda d, k: d.polygon([tuple(k(*p)) for p in main], fill=255)))
        canvas.fill(accent, canvas.mask(lambda d, k: d.polygon([tuple(k(*p)) for p in jib], fill=255)), 0.7)
        wave = canvas.mask(lambda d, k: (d.rounded_rectangle(k(*at(20, 68), *at(78, 76)), radius=k(4 * s)[0],
                                                             fill=255)))
        canvas.fill(accent, wave, 0.85)
    else:  # a leaf (where two discs overlap) with its vein
        lens = ImageChops.multiply(canvas.mask(lambda d, k: d.ellipse(k(*at(14, -4), *at(100, 82)), fill=255)),
                                   canvas.mask(lambda d, k: d.ellipse(k(*at(-4, 14), *at(82, 100)), fill=255)))
        canvas.fill(accent, lens)
        canvas.fill(theme["tile"][0], canvas.mask(lambda d, k: d.line(k(*at(30, 66), *at(64, 32)), fill=255,
                                                                      width=round(k(3 * s)[0]))))


def _button_halo(c, theme):
    """A soft halo under the primary button (the install and the start button sit at one place) lifts it."""
    left, top, right, bottom = INSTALL_BUTTON
    c.shadow((left + 14, top, right - 14, bottom), 19, 9, 0.45, (0, 6), theme["accent"][1])


def init_view(scale, theme, partner=False):
    c = Canvas(WIDTH, HEIGHT, scale)
    _wave_band(c, INIT_HERO, theme)
    _mark(c, WIDTH / 2, 122, 96, theme)
    _button_halo(c, theme)
    if partner:
        # The partner edition's corner ribbon, a plain diagonal band.
        ribbon = c.mask(lambda d, k: d.polygon([tuple(k(*p)) for p in ((0, 58), (58, 0), (92, 0), (0, 92))],
                                               fill=255))
        c.fill(c.gradient(theme["partner"], "diagonal", (0, 0, 92, 92)), ribbon)
    return c.png(palette=True)


def _scene(c, box, night, theme):
    """The wallpaper on the illustrated screen: sky, sun or moon and stars, two hills."""
    left, top, right, bottom = box
    w, h = right - left, bottom - top
    screen = c.mask(lambda d, k: d.rounded_rectangle(k(*box), radius=k(6)[0], fill=255))
    c.fill(c.gradient(theme["night" if night else "day"], "vertical", box), screen)
    sx, sy, r = left + w * (0.72 if night else 0.28), top + h * 0.32, h * 0.13
    c.fill((255, 244, 214) if night else (255, 214, 102),
           ImageChops.multiply(screen, c.mask(lambda d, k: d.ellipse(k(sx - r, sy - r, sx + r, sy + r), fill=255))))
    if night:
        bite = c.mask(lambda d, k: d.ellipse(k(sx - r * 0.4, sy - r * 1.2, sx + r * 1.6, sy + r * 0.8), fill=255))
        c.fill(c.gradient(theme["night"], "vertical", box), ImageChops.multiply(screen, bite))
        for (fx, fy) in ((0.12, 0.2), (0.3, 0.12), (0.45, 0.3), (0.88, 0.18), (0.6, 0.1), (0.2, 0.45)):
            x, y = left + w * fx, top + h * fy
            c.fill((255, 255, 255), c.mask(lambda d, k: d.ellipse(k(x - 1.3, y - 1.3, x + 1.3, y + 1.3), fill=255)),
                   0.9)
    for (x0, x1, peak, colour, alpha) in ((-0.2, 0.75, 0.5, theme["hills"][0], 1.0),
                                          (0.35, 1.3, 0.6, theme["hills"][1], 1.0)):
        hill = c.mask(lambda d, k: d.ellipse(k(left + w * x0, top + h * peak, left + w * x1, top + h * 1.9),
                                             fill=255))
        shade = _lerp(colour, (20, 24, 60), 0.55) if night else colour
        c.fill(shade, ImageChops.multiply(screen, hill), alpha)


def _monitor(c, dy, night, theme):
    """The monitor of the progress views showing a wallpaper, its screen's top at 92 + dy."""
    frame = (180, 92 + dy, 420, 242 + dy)
    c.shadow(frame, 12, 14, 0.35, (0, 8))
    c.fill((34, 40, 64), c.mask(lambda d, k: d.rounded_rectangle(k(*frame), radius=k(12)[0], fill=255)))
    _scene(c, (190, 102 + dy, 410, 232 + dy), night, theme)
    stand = ((284, 242 + dy), (316, 242 + dy), (322, 262 + dy), (278, 262 + dy))
    c.fill((34, 40, 64), c.mask(lambda d, k: d.polygon([tuple(k(*p)) for p in stand], fill=255)))
    c.fill((34, 40, 64), c.mask(lambda d, k: d.rounded_rectangle(k(258, 260 + dy, 342, 268 + dy), radius=k(4)[0],
                                                                 fill=255)))


def install_view(scale, theme, night):
    c = Canvas(WIDTH, HEIGHT, scale)
    _wave_band(c, INSTALL_HERO, theme)
    # A monitor whose wallpaper changes from day to night as the backgrounds alternate.
    _monitor(c, 0, night, theme)
    _mark(c, 420, 236, 44, theme)
    return c.png(palette=True)


def complete_view(scale, theme):
    c = Canvas(WIDTH, HEIGHT, scale)
    _wave_band(c, COMPLETE_HERO, theme, swell=14)
    for box in COMPLETE_CARDS:
        c.shadow(box, 12, 10, 0.22, (0, 6))
    _button_halo(c, theme)
    return c.png(palette=True)


def gallery(theme):
    """The first completion image: a wall of wallpapers."""
    c = Canvas(250, 150, 2.0)
    card = c.mask(lambda d, k: d.rounded_rectangle(k(0, 0, 250, 150), radius=k(12)[0], fill=255))
    c.fill(c.gradient(((248, 249, 253), (236, 239, 248)), "vertical", (0, 0, 250, 150)), card)
    colours = theme["cards"]
    for i in range(6):
        col, row = i % 3, i // 3
        left, top = 22 + col * 72, 22 + row * 56
        box = (left, top, left + 62, top + 46)
        c.shadow(box, 7, 3, 0.18, (0, 2))
        c.fill(c.gradient((colours[i], _lerp(colours[i], (255, 255, 255), 0.35)), "diagonal", box),
               c.mask(lambda d, k: d.rounded_rectangle(k(*box), radius=k(7)[0], fill=255)))
        c.fill((255, 255, 255), c.mask(lambda d, k: d.ellipse(k(left + 8, top + 8, left + 18, top + 18), fill=255)),
               0.8)
        c.fill((255, 255, 255), c.mask(lambda d, k: d.polygon([tuple(k(*p)) for p in (
            (left + 6, top + 40), (left + 26, top + 20), (left + 40, top + 32), (left + 48, top + 26),
            (left + 58, top + 40))], fill=255)), 0.55)
    return _half(c)


def one_click(theme):
    """The second completion image: a desktop set with a click."""
    c = Canvas(250, 150, 2.0)
    card = c.mask(lambda d, k: d.rounded_rectangle(k(0, 0, 250, 150), radius=k(12)[0], fill=255))
    c.fill(c.gradient(((248, 249, 253), (236, 239, 248)), "vertical", (0, 0, 250, 150)), card)
    frame = (52, 22, 198, 114)
    c.shadow(frame, 8, 5, 0.25, (0, 3))
    c.fill((34, 40, 64), c.mask(lambda d, k: d.rounded_rectangle(k(*frame), radius=k(8)[0], fill=255)))
    _scene(c, (58, 28, 192, 108), False, theme)
    c.fill((34, 40, 64), c.mask(lambda d, k: d.rounded_rectangle(k(104, 114, 146, 130), radius=k(2)[0], fill=255)))
    c.fill((34, 40, 64), c.mask(lambda d, k: d.rounded_rectangle(k(92, 126, 158, 132), radius=k(3)[0], fill=255)))
    # The click: rings around a pointer.
    px, py = 170, 92
    for r, a in ((22, 0.55), (14, 0.85)):
        ring = c.mask(lambda d, k: d.ellipse(k(px - r, py - r, px + r, py + r), outline=255, width=round(k(2.5)[0])))
        c.fill((255, 255, 255), ring, a)
    arrow = ((px, py), (px, py + 26), (px + 7, py + 20), (px + 12, py + 31), (px + 17, py + 29), (px + 12, py + 18),
             (px + 21, py + 18))
    c.fill((34, 40, 64), c.mask(lambda d, k: d.polygon([tuple(k(*p)) for p in arrow], fill=255)))
    inner = [(x + (1.6 if i else 1.2), y + (2.5 if i else 3.4)) for i, (x, y) in enumerate(arrow)]
    c.fill((255, 255, 255), c.mask(lambda d, k: d.polygon([tuple(k(*p)) for p in inner[:1] + [
        (px + 1.6, py + 22), (px + 7.6, py + 16.8), (px + 12.6, py + 27.8), (px + 15.2, py + 26.8),
        (px + 10.2, py + 16), (px + 17.4, py + 16.2)]], fill=255)))
    return _half(c)


def _half(canvas):
    """A canvas drawn at twice the size, reduced to its 96-DPI size (the card images have no DPI variants)."""
    out = io.BytesIO()
    w, h = canvas.size
    canvas.image.resize((w // 2, h // 2), Image.LANCZOS).save(out, "PNG", optimize=True)
    return _palette(out.getvalue())


def button(stops, width=216, height=38):
    c = Canvas(width, height)
    c.fill(c.gradient(stops, "horizontal"),
           c.mask(lambda d, k: d.rounded_rectangle(k(0, 0, width, height), radius=k(height / 2)[0], fill=255)))
    # A faint highlight along the top half.
    c.fill((255, 255, 255), c.mask(lambda d, k: d.rounded_rectangle(k(2, 1, width - 2, height / 2),
                                                                    radius=k(height / 2 - 2)[0], fill=255)), 0.10)
    return c.png()


def check(theme, selected, hot=False):
    c = Canvas(16, 16)
    outer = c.mask(lambda d, k: d.rounded_rectangle(k(0, 0, 16, 16), radius=k(3.5)[0], fill=255))
    if selected:
        c.fill(c.gradient(theme["accent"], "diagonal"), outer)
        c.fill((255, 255, 255), c.mask(lambda d, k: d.line([tuple(k(4, 8.2)), tuple(k(7, 11.2)), tuple(k(12.2, 5.2))],
                                                           fill=255, width=round(k(1.9)[0]), joint="curve")))
    else:
        c.fill(theme["accent"][0] if hot else (196, 202, 212), outer)
        c.fill((255, 255, 255), c.mask(lambda d, k: d.rounded_rectangle(k(1.2, 1.2, 14.8, 14.8), radius=k(2.5)[0],
                                                                        fill=255)))
    return c.png()


def folder_button(theme, state):
    c = Canvas(38, 34)
    face = {"normal": theme["body"], "hot": _lerp(theme["body"], theme["accent"][0], 0.08),
            "pushed": _lerp(theme["body"], theme["accent"][0], 0.16)}[state]
    edge = theme["line"] if state == "normal" else theme["accent"][0]
    c.fill(edge, c.mask(lambda d, k: d.rounded_rectangle(k(0, 0, 38, 34), radius=k(5)[0], fill=255)))
    c.fill(face, c.mask(lambda d, k: d.rounded_rectangle(k(1, 1, 37, 33), radius=k(4)[0], fill=255)))
    glyph = theme["glyph"] if state == "normal" else theme["accent"][0]

    def folder(d, k):
        d.rounded_rectangle(k(10, 10, 18, 15), radius=k(1.5)[0], fill=255)
        d.rounded_rectangle(k(10, 12, 28, 25), radius=k(2)[0], fill=255)
    c.fill(glyph, c.mask(folder))
    c.fill(face, c.mask(lambda d, k: d.rectangle(k(11.5, 15, 26.5, 16.3), fill=255)))
    return c.png()


def bar(stops, width=490, height=6):
    c = Canvas(width, height)
    c.fill(c.gradient(stops, "horizontal"),
           c.mask(lambda d, k: d.rounded_rectangle(k(0, 0, width, height), radius=k(height / 2)[0], fill=255)))
    return c.png()


def caption_button(kind, hot, theme):
    c = Canvas(32, 24)
    if hot:
        colour, alpha = ((theme["close_hot"], 1.0) if kind == "close" else ((255, 255, 255), 0.22))
        c.fill(colour, c.mask(lambda d, k: d.rounded_rectangle(k(3, 2, 29, 22), radius=k(5)[0], fill=255)), alpha)

    def glyph(d, k):
        w = round(k(1.4)[0])
        if kind == "close":
            d.line(k(11.5, 7.5, 20.5, 16.5), fill=255, width=w)
            d.line(k(11.5, 16.5, 20.5, 7.5), fill=255, width=w)
        else:
            d.line(k(11, 12, 21, 12), fill=255, width=w)
    c.fill((255, 255, 255), c.mask(glyph), theme.get("glyph_alpha", 1.0))
    return c.png()


def icon(theme):
    c = Canvas(32, 32)
    _mark(c, 16, 16, 30, theme, shadow=False)
    return c.png()


# Where the uninstall layout (Layout/Uninstall.xml) puts what its backgrounds frame.
UNINSTALL_HERO = 230       # the confirmation's band, the title in it
UNINSTALL_BUTTONS = ((140, 358, 290, 396), (310, 358, 460, 396))  # cancel, uninstall
FEEDBACK_HERO = 96         # the feedback view's narrow band with the prompt
DONE_BUTTON = INSTALL_BUTTON


def _badge(c, cx, cy, r, colour, glyph):
    """A round badge on the mark's corner: a minus (removing) or a tick (removed)."""
    c.shadow((cx - r, cy - r, cx + r, cy + r), r, r * 0.4, 0.3, (0, r * 0.15))
    c.fill((255, 255, 255), c.mask(lambda d, k: d.ellipse(k(cx - r, cy - r, cx + r, cy + r), fill=255)))
    c.fill(colour, c.mask(lambda d, k: d.ellipse(k(cx - r + 2, cy - r + 2, cx + r - 2, cy + r - 2), fill=255)))
    w = r * 0.28

    def mark(d, k):
        if glyph == "minus":
            d.line(k(cx - r * 0.45, cy, cx + r * 0.45, cy), fill=255, width=round(k(w)[0]))
        else:
            d.line([tuple(k(cx - r * 0.45, cy + r * 0.02)), tuple(k(cx - r * 0.12, cy + r * 0.35)),
                    tuple(k(cx + r * 0.48, cy - r * 0.3))], fill=255, width=round(k(w)[0]), joint="curve")
    c.fill((255, 255, 255), c.mask(mark))


def _button_halos(c, boxes, colour):
    for left, top, right, bottom in boxes:
        c.shadow((left + 12, top, right - 12, bottom), 19, 9, 0.4, (0, 6), colour)


def _badged_view(scale, theme, hero, mark_y, badge, glyph, buttons):
    """A view with the mark in its band and a badge on the mark: the confirmation (minus) and the done view (tick)."""
    c = Canvas(WIDTH, HEIGHT, scale)
    _wave_band(c, hero, theme)
    _mark(c, WIDTH / 2, mark_y, 84, theme)
    _badge(c, WIDTH / 2 + 34, mark_y + 32, 15, badge, glyph)
    _button_halos(c, buttons, theme["accent"][1])
    return c.png(palette=True)


def uninstall_confirm_view(scale, theme):
    return _badged_view(scale, theme, UNINSTALL_HERO, 96, (236, 96, 96), "minus", UNINSTALL_BUTTONS[1:])


def uninstall_progress_view(scale, theme):
    c = Canvas(WIDTH, HEIGHT, scale)
    _wave_band(c, INSTALL_HERO, theme)
    # The product's pictures leaving the monitor: the wallpaper dims, its cards drift away.
    _monitor(c, -10, True, theme)
    for i, (x, y, size, alpha) in enumerate(((438, 96, 30, 0.9), (470, 70, 22, 0.6), (494, 50, 14, 0.35))):
        box = (x, y, x + size, y + size * 0.75)
        colour = theme["cards"][i % len(theme["cards"])]
        c.fill(c.gradient((colour, _lerp(colour, (255, 255, 255), 0.4)), "diagonal", box),
               c.mask(lambda d, k: d.rounded_rectangle(k(*box), radius=k(size * 0.15)[0], fill=255)), alpha)
    _mark(c, 420, 226, 44, theme)
    _badge(c, 440, 246, 10, (236, 96, 96), "minus")
    return c.png(palette=True)


def uninstall_feedback_view(scale, theme):
    c = Canvas(WIDTH, HEIGHT, scale)
    _wave_band(c, FEEDBACK_HERO, theme, swell=10)
    _mark(c, 58, 44, 40, theme)
    return c.png(palette=True)


def uninstall_done_view(scale, theme):
    return _badged_view(scale, theme, INIT_HERO, 100, (46, 190, 120), "tick", (DONE_BUTTON,))


def secondary_button(theme, state, width=150, height=38):
    """The quieter of two buttons: white with a thin edge, tinted under the mouse."""
    c = Canvas(width, height)
    edge = theme["line"] if state == "normal" else theme["accent"][0]
    face = {"normal": theme["body"], "hot": _lerp(theme["body"], theme["accent"][0], 0.06),
            "pushed": _lerp(theme["body"], theme["accent"][0], 0.14)}[state]
    r = height / 2
    c.fill(edge, c.mask(lambda d, k: d.rounded_rectangle(k(0, 0, width, height), radius=k(r)[0], fill=255)))
    c.fill(face, c.mask(lambda d, k: d.rounded_rectangle(k(1.2, 1.2, width - 1.2, height - 1.2), radius=k(r - 1.2)[0],
                                                         fill=255)))
    return c.png()


def uninstall_images(theme):
    """The uninstall window's images (Layout/Uninstall.xml); the install window's are shared."""
    images = {}
    for suffix, scale in BACKGROUND_SCALES.items():
        images[f"Image/UninstBkConfirm{suffix}.png"] = uninstall_confirm_view(scale, theme)
        images[f"Image/UninstBkProgress{suffix}.png"] = uninstall_progress_view(scale, theme)
        images[f"Image/UninstBkFeedback{suffix}.png"] = uninstall_feedback_view(scale, theme)
        images[f"Image/UninstBkDone{suffix}.png"] = uninstall_done_view(scale, theme)
    images.update({
        "Image/BtnSecondary.png": secondary_button(theme, "normal"),
        "Image/BtnSecondaryHot.png": secondary_button(theme, "hot"),
        "Image/BtnSecondaryPushed.png": secondary_button(theme, "pushed"),
        "Image/BtnCloseDisabled.png": caption_button("close", False, dict(theme, glyph_alpha=0.4)),
    })
    return images


def draw(theme=None, uninstall=None):
    """Every image the layout names, and the ones the window sets itself (the partner background, the second
    progress background). The uninstall window's images come with the product's own theme, or when asked for: an
    edition that only recolours the install window's pictures carries none of them."""
    with_uninstall = theme is None if uninstall is None else uninstall
    theme = dict(THEME, **(theme or {}))
    images = uninstall_images(theme) if with_uninstall else {}
    images[BAND] = band_image(theme)
    for suffix, scale in BACKGROUND_SCALES.items():
        images[f"Image/BkViewInit{suffix}.png"] = init_view(scale, theme)
        images[f"Image/BkViewInitLY{suffix}.png"] = init_view(scale, theme, partner=True)
        images[f"Image/InstallBk0{suffix}.png"] = install_view(scale, theme, night=False)
        images[f"Image/InstallBk1{suffix}.png"] = install_view(scale, theme, night=True)
        images[f"Image/BkViewComplete{suffix}.png"] = complete_view(scale, theme)
    images.update({
        "Image/BtnInstall.png": button(theme["accent"]),
        "Image/BtnInstallHot.png": button(theme["accent_hot"]),
        "Image/BtnInstallPushed.png": button(theme["accent_pushed"]),
        "Image/BtnInstallDisabled.png": button((theme["disabled"], theme["disabled"])),
        "Image/Check.png": check(theme, False),
        "Image/CheckHot.png": check(theme, False, hot=True),
        "Image/Checked.png": check(theme, True),
        "Image/BtnFolder.png": folder_button(theme, "normal"),
        "Image/BtnFolderHot.png": folder_button(theme, "hot"),
        "Image/BtnFolderPushed.png": folder_button(theme, "pushed"),
        "Image/ProgressBk.png": bar(((230, 234, 242), (230, 234, 242))),
        "Image/ProgressFore.png": bar(theme["accent"]),
        "Image/BtnMin.png": caption_button("min", False, theme),
        "Image/BtnMinHot.png": caption_button("min", True, theme),
        "Image/BtnClose.png": caption_button("close", False, theme),
        "Image/BtnCloseHot.png": caption_button("close", True, theme),
        "Image/IconSmall.png": icon(theme),
        "Image/Complete1.png": gallery(theme),
        "Image/Complete2.png": one_click(theme),
    })
    return images
