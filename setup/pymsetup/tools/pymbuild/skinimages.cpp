// Draws the skin's images in whole numbers only (coverage sampled on a sub-pixel grid, box-blurred shades), so the
// Linux and the Windows builder write the same bytes.
#include "skinimages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "skinparse.h"

namespace pymbuild {

namespace {

using std::int64_t;

// Positions and sizes in the drawings are 96-DPI pixels on this 600 x 460 window; a Canvas turns
// them into pixels by its own scale, so a drawing function holds no scale factor.
constexpr double kWidth = 600, kHeight = 460;
// Where the generic layout puts what the backgrounds frame (96-DPI pixels, template/skin/Layout/Layout.xml).
constexpr double kInitHero = 244, kInstallHero = 330, kCompleteHero = 170;
// Left, top, right and bottom of the button. The box is 216 x 38, the size the btninstall images
// have in the table below, so the two must change together.
constexpr double kInstallButton[] = {192, 358, 408, 396};
// At 96 DPI one layout pixel is 16 units, at 200 % it is 32, since the canvas then has two pixels
// for it.
constexpr int kSub = 16;  // sub-pixel units a pixel

struct Rgb16 {
    int64_t r, g, b;  // 0..65535
};
// 257 maps 255 exactly to 65535, so full white stays full white in 16 bits.
Rgb16 Wide(Rgb c) { return {c.r * 257, c.g * 257, c.b * 257}; }
// Moves `a` towards `b` by `percent`, which must stay within 0..100 for the result to fit a byte.
Rgb Mix(Rgb a, Rgb b, int percent) {
    const auto m = [&](int x, int y) {
        // Integer division cuts towards zero, so the half added takes the sign of the difference.
        // From 255 to 110 at 10 percent: (-1450 - 50) / 100 = -15, which gives 240.
        return static_cast<uint8_t>(x + ((y - x) * percent + (y > x ? 50 : -50)) / 100);
    };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}
const Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kInk{30, 40, 80}, kLine{214, 219, 228}, kGlyph{110, 122, 140},
    kDisabled{200, 205, 214}, kCloseHot{232, 72, 72};

// A coverage mask over the whole canvas, 0..255 a pixel.
using Mask = std::vector<uint8_t>;

// Drawing takes two steps: a shape method turns 96-DPI lengths into a coverage mask of the
// canvas's size, then Fill lays a colour through that mask. Fill and Picture both blend with Over,
// so what is drawn later lies on top. Image turns the result into plain 8-bit RGBA at the end.
// Masks of canvases of different sizes must not be mixed, as they are indexed without a check.
class Canvas {
public:
    // `scale2`: twice the scale (2: 96 DPI, 4: 200 %).
    Canvas(double width, double height, int scale2)
        : scale2_(scale2),
          w_(static_cast<int>(std::lround(width * scale2 / 2))),
          h_(static_cast<int>(std::lround(height * scale2 / 2))),
          grid_(scale2 <= 2 ? 4 : 2),
          px_(static_cast<size_t>(w_) * h_ * 4, 0) {}

    int Width() const { return w_; }
    int Height() const { return h_; }
    // A 96-DPI length in sub-pixel units.
    int64_t U(double v) const { return std::llround(v * scale2_ * kSub / 2); }

    // The mask of a shape within its bounding box (96-DPI units), sampled grid x grid times a pixel.
    template <typename Inside>
    Mask Cover(double l, double t, double r, double b, const Inside& inside) const {
        // The mask spans the canvas though just the box is sampled; Times, Union and Fill can then
        // walk masks by one common index.
        Mask mask(static_cast<size_t>(w_) * h_, 0);
        // One spare pixel on each side takes up the rounding of the edges. A box wholly off the
        // canvas clamps to an empty range and leaves the mask zero. Whatever `inside` accepts
        // beyond the box is not drawn, so callers must pass a box that holds the whole shape.
        const int x0 = Clamp(static_cast<int>(std::floor(l * scale2_ / 2)) - 1, w_),
                  x1 = Clamp(static_cast<int>(std::ceil(r * scale2_ / 2)) + 1, w_);
        const int y0 = Clamp(static_cast<int>(std::floor(t * scale2_ / 2)) - 1, h_),
                  y1 = Clamp(static_cast<int>(std::ceil(b * scale2_ / 2)) + 1, h_);
        // 16 samples a pixel at 96 DPI, 4 at the larger scale, where the pixels are finer anyway.
        const int n = grid_, full = n * n;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int hits = 0;
                // Samples sit at the middle of their grid cells: offsets 2, 6, 10 and 14 of the 16
                // units with n = 4, and 4 and 12 with n = 2.
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        hits += inside(int64_t(x) * kSub + (kSub * (2 * i + 1) + n) / (2 * n),
                                       int64_t(y) * kSub + (kSub * (2 * j + 1) + n) / (2 * n));
                // Rounded to the nearest step: 8 hits of 16 give (2040 + 8) / 16 = 128, and 16
                // hits give 255.
                mask[size_t(y) * w_ + x] = static_cast<uint8_t>((hits * 255 + full / 2) / full);
            }
        return mask;
    }

    Mask RoundRect(double l, double t, double r, double b, double radius) const {
        // The radius is held to half the shorter side. A larger one gives a pill shape, and the
        // bounds of the clamps below stay in order.
        const int64_t L = U(l), T = U(t), R = U(r), B = U(b), rad = std::min({U(radius), (R - L) / 2, (B - T) / 2});
        return Cover(l, t, r, b, [=](int64_t x, int64_t y) {
            if (x < L || x >= R || y < T || y >= B) return false;
            // (cx, cy) is the nearest point of the box shrunk by the radius. Along the straight
            // sides one difference is zero, so the circle test rounds the corners alone. With
            // radius 0 the point is its own nearest one and the test passes, which is what Rect
            // relies on.
            const int64_t cx = std::clamp(x, L + rad, R - rad), cy = std::clamp(y, T + rad, B - rad);
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
        });
    }
    Mask Rect(double l, double t, double r, double b) const { return RoundRect(l, t, r, b, 0); }

    Mask Ellipse(double l, double t, double r, double b) const {
        // Twice the centre and the diameters; coarser units keep the products of wide ellipses within 64 bits.
        const int shift = (U(r) - U(l) > 30000 || U(b) - U(t) > 30000) ? 3 : 0;
        // Doubling avoids halving an odd sum. The band's ellipse is 1120 pixels wide: 17920 units
        // at 96 DPI need no shift, 35840 at 200 % do and become 4480. The sample points in the
        // lambda must be shifted in the same way as the centre.
        const int64_t cx = (U(l) + U(r)) >> shift, cy = (U(t) + U(b)) >> shift;
        const int64_t a = std::max<int64_t>(1, (U(r) - U(l)) >> shift),
                      bb = std::max<int64_t>(1, (U(b) - U(t)) >> shift);
        return Cover(l, t, r, b, [=](int64_t x, int64_t y) {
            // The ellipse equation multiplied through by both squared diameters, so that no
            // division is needed.
            const int64_t dx = ((2 * x) >> shift) - cx, dy = ((2 * y) >> shift) - cy;
            return dx * dx * bb * bb + dy * dy * a * a <= a * a * bb * bb;
        });
    }
    Mask Disc(double cx, double cy, double r) const { return Ellipse(cx - r, cy - r, cx + r, cy + r); }

    // A ring of `width` inside the circle of radius r.
    Mask Ring(double cx, double cy, double r, double width) const {
        // The width is taken inwards from r, so the box of the outer circle holds the whole ring.
        const int64_t X = U(cx), Y = U(cy), outer = U(r), inner = U(r - width);
        return Cover(cx - r, cy - r, cx + r, cy + r, [=](int64_t x, int64_t y) {
            const int64_t d = (x - X) * (x - X) + (y - Y) * (y - Y);
            return d <= outer * outer && d >= inner * inner;
        });
    }

    Mask Polygon(const std::vector<std::pair<double, double>>& points) const {
        std::vector<std::pair<int64_t, int64_t>> p;
        double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
        for (const auto& [x, y] : points) {
            p.push_back({U(x), U(y)});
            l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        }
        // Even-odd rule: each edge that crosses the sample's row to the right of it flips `in`.
        // Starting j at the last point closes the outline, so callers need not repeat the first
        // one.
        return Cover(l, t, r, b, [p](int64_t x, int64_t y) {
            bool in = false;
            for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                const auto [xi, yi] = p[i];
                const auto [xj, yj] = p[j];
                // The half-open comparison counts a vertex on the row for one of two edges passing
                // through it and skips level edges. The sign factor keeps the inequality the right
                // way round when an edge runs upwards, as it is multiplied out instead of divided.
                if ((yi > y) != (yj > y) &&
                    (x - xi) * (yj - yi) * (yj > yi ? 1 : -1) < (xj - xi) * (y - yi) * (yj > yi ? 1 : -1))
                    in = !in;
            }
            return in;
        });
    }

    // A line through the points, `width` wide, with round ends and joins.
    Mask Line(const std::vector<std::pair<double, double>>& points, double width) const {
        std::vector<std::pair<int64_t, int64_t>> p;
        double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
        for (const auto& [x, y] : points) {
            p.push_back({U(x), U(y)});
            l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        }
        const int64_t half = U(width / 2);
        // The box grows by the full width on each side, more than the half width the stroke needs,
        // so the round ends are not cut off.
        return Cover(l - width, t - width, r + width, b + width, [p, half](int64_t x, int64_t y) {
            for (size_t i = 0; i + 1 < p.size(); ++i) {
                const int64_t ax = p[i].first, ay = p[i].second, bx = p[i + 1].first - ax, by = p[i + 1].second - ay;
                // `dot` tells which part of the segment is nearest: at or below 0 the start, at or
                // above `length` (a squared length) the end, otherwise a point between. There the
                // squared distance is d2 - dot * dot / length, compared after multiplying by
                // `length` to stay in whole numbers.
                const int64_t px = x - ax, py = y - ay, length = bx * bx + by * by, dot = px * bx + py * by;
                const int64_t d2 = px * px + py * py;
                // Two equal points have length 0 and are drawn as a dot.
                if (dot <= 0 || length == 0) {
                    if (d2 <= half * half) return true;
                } else if (dot >= length) {
                    const int64_t qx = x - p[i + 1].first, qy = y - p[i + 1].second;
                    if (qx * qx + qy * qy <= half * half) return true;
                } else if (d2 * length - dot * dot <= half * half * length) {
                    return true;
                }
            }
            return false;
        });
    }

    // Cuts one mask by another: a pixel keeps the product of both coverages, and full times full
    // remains 255.
    static Mask Times(const Mask& a, const Mask& b) {
        Mask out(a.size());
        for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<uint8_t>((a[i] * b[i] + 127) / 255);
        return out;
    }
    // The larger coverage wins instead of the sum, so overlapping shapes neither overflow nor
    // darken where they meet.
    static Mask Union(const Mask& a, const Mask& b) {
        Mask out(a.size());
        for (size_t i = 0; i < a.size(); ++i) out[i] = std::max(a[i], b[i]);
        return out;
    }

    // A Gaussian blur of about `sigma` 96-DPI pixels: three box blurs each way.
    Mask Blur(const Mask& in, double sigma) const {
        const double s = sigma * scale2_ / 2;
        // Three boxes of 2r + 1 pixels have a joint variance of ((2r + 1)^2 - 1) / 4; solved for r
        // this is the formula here. Sigma 8 at 96 DPI gives 7.52, so the radius is 8 and the box
        // 17 wide. The minimum of 1 makes even a tiny sigma soften the edge.
        const int radius = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * s * s + 1) - 1) / 2)));
        std::vector<int64_t> v(in.begin(), in.end());
        for (int64_t& x : v) x <<= 8;  // fractions kept between the passes
        std::vector<int64_t> line;
        // Blurs `count` lines of `length` values in place; `step` leads to the next value of a
        // line and `across` to the next line, so one routine serves rows and columns.
        const auto pass = [&](int count, int length, size_t step, size_t across) {
            for (int c = 0; c < count; ++c) {
                line.assign(length, 0);
                const size_t base = size_t(c) * across;
                // The line is copied first because its results overwrite v while later sums still
                // need the old values.
                for (int i = 0; i < length; ++i) line[i] = v[base + size_t(i) * step];
                int64_t sum = 0;
                const int64_t size = 2 * radius + 1;
                // Values beyond the canvas count as zero. A shape that touches or crosses the
                // canvas edge therefore fades towards that edge, since its mask was already cut
                // there.
                for (int i = -radius; i <= radius; ++i) sum += i >= 0 && i < length ? line[i] : 0;
                for (int i = 0; i < length; ++i) {
                    v[base + size_t(i) * step] = (sum + size / 2) / size;
                    // The window slides by one: the value entering is added and the one leaving is
                    // taken off, so the cost does not grow with the radius.
                    const int out = i - radius, next = i + radius + 1;
                    sum += (next < length ? line[next] : 0) - (out >= 0 ? line[out] : 0);
                }
            }
        };
        for (int k = 0; k < 3; ++k) pass(h_, w_, 1, w_);
        for (int k = 0; k < 3; ++k) pass(w_, h_, w_, 1);
        Mask out(in.size());
        for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<uint8_t>(std::min<int64_t>(255, (v[i] + 128) >> 8));
        return out;
    }

    // A colour ramp through evenly spaced stops over a box: vertical, horizontal or diagonal (top left to bottom
    // right).
    enum class Ramp { Vertical, Horizontal, Diagonal };
    // Returns a function of the pixel, for Fill to call. It holds copies of what it needs and may
    // outlive the canvas. `stops` must have at least one colour.
    auto Gradient(std::vector<Rgb> stops, Ramp ramp, double l, double t, double r, double b) const {
        // At least 1 unit, as both are divisors below.
        const int64_t L = U(l), T = U(t), W = std::max<int64_t>(1, U(r) - L), H = std::max<int64_t>(1, U(b) - T);
        // The interpolation needs a pair of stops; a single colour becomes a flat ramp.
        if (stops.size() == 1) stops.push_back(stops[0]);
        return [=](int x, int y) {
            // Measured from the pixel's centre, which is 8 units in.
            const int64_t cx = int64_t(x) * kSub + kSub / 2 - L, cy = int64_t(y) * kSub + kSub / 2 - T;
            const int64_t u = std::clamp<int64_t>(cx * 65536 / W, 0, 65536),
                          v = std::clamp<int64_t>(cy * 65536 / H, 0, 65536);
            const int64_t at = ramp == Ramp::Vertical ? v : ramp == Ramp::Horizontal ? u : (u + v) / 2;
            const int64_t spread = at * int64_t(stops.size() - 1);
            // The upper 16 bits pick the pair of stops, the rest the place between them. With
            // three stops, three quarters along gives 98304: k = 1 and f = 32768, halfway from the
            // second to the third. At the very end k is held back by one and f becomes 65536,
            // which yields the last stop exactly.
            const size_t k = std::min<size_t>(static_cast<size_t>(spread >> 16), stops.size() - 2);
            const int64_t f = spread - int64_t(k) * 65536;
            const Rgb16 a = Wide(stops[k]), c = Wide(stops[k + 1]);
            return Rgb16{a.r + (c.r - a.r) * f / 65536, a.g + (c.g - a.g) * f / 65536, a.b + (c.b - a.b) * f / 65536};
        };
    }

    // Lays a colour (a function of the pixel) over the canvas through the mask, at `opacity` percent.
    template <typename Colour>
    void Fill(const Colour& colour, const Mask& mask, int opacity = 100) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                const int64_t m = mask[size_t(y) * w_ + x];
                // Uncovered pixels are skipped before the colour is worked out.
                if (m == 0) continue;
                // 257 widens the 8-bit coverage to the 0..65535 that Over takes; opacity then
                // scales it.
                Over(x, y, colour(x, y), (m * 257 * opacity + 50) / 100);
            }
    }
    void Fill(Rgb colour, const Mask& mask, int opacity = 100) {
        const Rgb16 c = Wide(colour);
        Fill([c](int, int) { return c; }, mask, opacity);
    }

    // A soft shade of a rounded box, moved by (dx, dy).
    void Shadow(double l, double t, double r, double b, double radius, double blur, int opacity, double dy,
                Rgb colour = kInk) {
        // The shade must be drawn before the shape it belongs to, because it also fills the area
        // under that shape.
        Fill(colour, Blur(RoundRect(l, t + dy, r, b + dy, radius), blur), opacity);
    }

    // The RGBA image fitted into the box (its proportions kept, centred), each pixel the mean of a grid of samples.
    void Picture(const RgbaImage& image, double l, double t, double r, double b) {
        // The smaller of the two ratios keeps the whole image in the box. Width and height of the
        // image must not be zero.
        const double fit = std::min((r - l) / image.width, (b - t) / image.height);
        const double cw = image.width * fit, ch = image.height * fit;
        const int64_t L = U(l + (r - l - cw) / 2), T = U(t + (b - t - ch) / 2);
        const int64_t W = std::max<int64_t>(1, U(cw)), H = std::max<int64_t>(1, U(ch));
        // Samples per pixel and direction follow the reduction, so that shrinking skips few source
        // pixels. A logo 512 wide in the 88-pixel mark covers 957 units: 8192 / 957 + 2 gives 10.
        // The limits are 3 and 16.
        const int64_t n = std::clamp<int64_t>(int64_t(image.width) * kSub / W + 2, 3, 16);
        for (int y = std::max<int>(0, int(T / kSub)); y < std::min<int64_t>(h_, (T + H) / kSub + 1); ++y)
            for (int x = std::max<int>(0, int(L / kSub)); x < std::min<int64_t>(w_, (L + W) / kSub + 1); ++x) {
                int64_t a = 0, cr = 0, cg = 0, cb = 0;
                for (int64_t j = 0; j < n; ++j)
                    for (int64_t i = 0; i < n; ++i) {
                        const int64_t sx = int64_t(x) * kSub + (kSub * (2 * i + 1) + n) / (2 * n) - L;
                        const int64_t sy = int64_t(y) * kSub + (kSub * (2 * j + 1) + n) / (2 * n) - T;
                        // Samples off the image are left out of the sum but still count in n * n
                        // below, which softens the picture's edges.
                        if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
                        const uint8_t* p =
                            &image.pixels[(size_t(sy * image.height / H) * image.width + size_t(sx * image.width / W)) *
                                          4];
                        // Colours are weighted by their alpha, so the colour stored in transparent
                        // pixels does not tint the edges.
                        a += p[3], cr += p[0] * p[3], cg += p[1] * p[3], cb += p[2] * p[3];
                    }
                // Nothing visible here, and `a` is the divisor in the next line.
                if (a == 0) continue;
                Over(x, y, Rgb16{cr * 257 / a, cg * 257 / a, cb * 257 / a}, a * 257 / (n * n));
            }
    }

    RgbaImage Image() const {
        RgbaImage out;
        out.width = static_cast<uint32_t>(w_);
        out.height = static_cast<uint32_t>(h_);
        out.pixels.resize(px_.size());
        for (size_t i = 0; i < px_.size(); i += 4) {
            const int64_t a = px_[i + 3];
            // Alpha goes back to 8 bits first. Where it rounds to zero the pixel is left as it is,
            // which also keeps a zero alpha from being a divisor below.
            const int64_t a8 = (a * 255 + 32767) / 65535;
            if (a8 == 0) continue;
            for (int c = 0; c < 3; ++c)
                out.pixels[i + c] = static_cast<uint8_t>(std::min<int64_t>(255, (px_[i + c] * 510 + a) / (2 * a)));
            out.pixels[i + 3] = static_cast<uint8_t>(a8);
        }
        return out;
    }

private:
    static int Clamp(int v, int most) { return std::clamp(v, 0, most); }

    // Source over, premultiplied 16-bit channels; `alpha` 0..65535.
    void Over(int x, int y, Rgb16 c, int64_t alpha) {
        // An opacity above 100 percent could exceed full alpha, and `keep` would then turn
        // negative.
        alpha = std::min<int64_t>(alpha, 65535);
        int64_t* p = &px_[(size_t(y) * w_ + x) * 4];
        const int64_t keep = 65535 - alpha;
        // New colour weighted by alpha plus old value weighted by the rest. The colour comes in
        // unmultiplied and is multiplied here, while p already is.
        p[0] = (c.r * alpha + p[0] * keep + 32767) / 65535;
        p[1] = (c.g * alpha + p[1] * keep + 32767) / 65535;
        p[2] = (c.b * alpha + p[2] * keep + 32767) / 65535;
        p[3] = (65535 * alpha + p[3] * keep + 32767) / 65535;
    }

    // w_ and h_ must stay declared before px_, whose size is computed from them during
    // construction.
    int scale2_, w_, h_, grid_;
    // Four values a pixel (red, green, blue, alpha), row by row, each 0..65535. They start at
    // zero, so a canvas is transparent until something is drawn.
    std::vector<int64_t> px_;
};

using Ramp = Canvas::Ramp;

// ---- The drawings ----

struct Theme {
    // Refers to the caller's object, so a Theme must not be kept beyond the drawing call.
    const Look& look;
    // May be null; Mark then draws the emblem.
    const RgbaImage* logo;
    std::vector<Rgb> accent() const { return {look.accent, look.accent2}; }
};

struct Light {
    double x, y, r;
    int opacity;
    bool fromEdge = false;  // y counted from the band's lower edge
    // An edge light with y = -70 lies at 174 in a band 244 high, so it moves along when the band's
    // height changes.
    double Y(double bandHeight) const { return fromEdge ? bandHeight + y : y; }
};
// The band's soft light: a few large blurred discs.
constexpr Light kGlows[] = {{90, -40, 170, 22}, {520, -70, 130, 14, true}, {470, 30, 60, 12}, {150, -40, 70, 10, true}};

// The coloured band at the top of a view: a diagonal ramp with a gently curved lower edge, soft light in it. With
// the band image behind the views (Look::band) only the body below the edge and the rings: the rest shows through.
void Band(Canvas& c, double height, const Theme& th, bool mirrored, double swell = 18) {
    // The ellipse reaches 260 pixels past both sides, so just its flat middle shows. With height
    // 244 and swell 18 the rectangle ends at 226, and the edge runs from about 237 at the sides to
    // 244 in the middle.
    const Mask band =
        Canvas::Union(c.Rect(0, 0, kWidth, height - swell), c.Ellipse(-260, height - swell * 5, kWidth + 260, height));
    if (th.look.band) {
        Mask body = band;
        // The inverse of the band, so edge pixels get the body colour by exactly the share the
        // band leaves free.
        for (uint8_t& v : body) v = static_cast<uint8_t>(255 - v);
        c.Fill(th.look.background, body);
    } else {
        c.Fill(c.Gradient(th.look.hero, Ramp::Diagonal, 0, 0, kWidth, height), band);
        for (const Light& g : kGlows) {
            const double x = mirrored ? kWidth - g.x : g.x;
            // Cut with the band after blurring, otherwise the light would spill onto the body
            // below the curve.
            c.Fill(kWhite, Canvas::Times(c.Blur(c.Disc(x, g.Y(height), g.r), g.r / 3), band), g.opacity);
        }
    }
    // Drawn in both cases, since the band image holds no rings.
    const Light rings[] = {{560, -10, 120, 16}, {30, height - 30, 90, 12}};
    for (const Light& g : rings) {
        const double x = mirrored ? kWidth - g.x : g.x;
        c.Fill(kWhite, Canvas::Times(c.Ring(x, g.y, g.r, 1.5), band), g.opacity);
    }
}

// The emblem of an edition without a logo: a box of three faces, as an installer delivers one.
void Emblem(Canvas& c, double cx, double cy, double size, const Theme& th) {
    const double s = size / 96;
    // The faces are laid out on a 96 x 96 grid with its middle at (48, 48), then moved and scaled
    // to the wanted place and size.
    const auto at = [&](double x, double y) { return std::pair<double, double>{cx + (x - 48) * s, cy + (y - 48) * s}; };
    const auto ramp =
        c.Gradient(th.accent(), Ramp::Diagonal, cx - size / 2, cy - size / 2, cx + size / 2, cy + size / 2);
    // One ramp runs across the whole box, and the three faces differ by opacity: 100 for the lid,
    // 80 for the left and 58 for the right side, where more of the ground shows through. The gaps
    // between their corners form the edges of the box.
    c.Fill(ramp, c.Polygon({at(48, 19), at(73, 32), at(48, 45), at(23, 32)}));
    c.Fill(ramp, c.Polygon({at(21, 36), at(46, 49), at(46, 78), at(21, 65)}), 80);
    c.Fill(ramp, c.Polygon({at(50, 49), at(75, 36), at(75, 65), at(50, 78)}), 58);
}

// The edition's mark: a rounded tile holding the logo, or the emblem.
void Mark(Canvas& c, double cx, double cy, double size, const Theme& th, bool shadow = true) {
    const double half = size / 2, l = cx - half, t = cy - half, r = cx + half, b = cy + half, radius = size * 0.26;
    // The shade reaches past the tile, so the canvas needs room around it. The small icon, a tile
    // of 30 on a canvas of 32, is drawn without one.
    if (shadow) c.Shadow(l, t, r, b, radius, size * 0.12, 35, size * 0.06);
    c.Fill(c.Gradient({kWhite, Mix(kWhite, th.look.accent, 10)}, Ramp::Vertical, l, t, r, b),
           c.RoundRect(l, t, r, b, radius));
    if (th.logo) {
        // A margin of 16 percent a side leaves the logo 68 percent of the tile, 59.84 pixels of
        // 88. The emblem takes the full size, as its own grid already has a margin.
        const double inset = size * 0.16;
        c.Picture(*th.logo, l + inset, t + inset, r - inset, b - inset);
    } else {
        Emblem(c, cx, cy, size, th);
    }
}

// Over the band image the views' bodies leave the band out (Band).
void Body(Canvas& c, const Theme& th) {
    // Has to run before Band, as it covers the whole canvas. The extra pixel on each side keeps
    // the border fully covered.
    if (!th.look.band) c.Fill(th.look.background, c.Rect(-1, -1, kWidth + 1, kHeight + 1));
}

// The band image (kBandImage): the ramp and its light at an eighth of their size, stretched by the window.
constexpr double kBandScale = 8;
void BandImage(Canvas& c, const Theme& th) {
    const double w = kWidth / kBandScale, h = kInstallHero / kBandScale;
    c.Fill(c.Gradient(th.look.hero, Ramp::Diagonal, 0, 0, w, h), c.Rect(-1, -1, w + 1, h + 1));
    for (const Light& g : kGlows) {
        const double r = g.r / kBandScale;
        // The edge lights are placed by the start view's height though the image is as high as the
        // progress view's band, so they sit as in the start view.
        c.Fill(kWhite, c.Blur(c.Disc(g.x / kBandScale, g.Y(kInitHero) / kBandScale, r), r / 3), g.opacity);
    }
}

// A soft halo under the primary button (the install and the start button sit at one place) lifts it.
void ButtonHalo(Canvas& c, const Theme& th) {
    // Drawn 14 pixels narrower at each side and 6 lower than the button, so the shade shows mainly
    // below it.
    c.Shadow(kInstallButton[0] + 14, kInstallButton[1], kInstallButton[2] - 14, kInstallButton[3], 19, 9, 45, 6,
             th.look.accent2);
}

// The calls run from back to front: body, band, mark. The halo lies on the body, clear of the
// band.
void InitView(Canvas& c, const Theme& th) {
    Body(c, th);
    Band(c, kInitHero, th, false);
    Mark(c, kWidth / 2, 104, 88, th);
    ButtonHalo(c, th);
}

// The progress view: the mark amid rings, which the window's two alternating backgrounds widen and narrow.
void InstallView(Canvas& c, const Theme& th, bool second) {
    Body(c, th);
    // The second background mirrors the band's lights and rings, so they shift sides as the window
    // alternates.
    Band(c, kInstallHero, th, second);
    // A plain rectangle is enough here: the largest ring ends at 124 + 110 = 234, well above the
    // curved edge.
    const Mask band = c.Rect(0, 0, kWidth, kInstallHero);
    const double cx = kWidth / 2, cy = 124;
    c.Fill(kWhite, Canvas::Times(c.Ring(cx, cy, second ? 86 : 78, 2), band), second ? 16 : 24);
    c.Fill(kWhite, Canvas::Times(c.Ring(cx, cy, second ? 110 : 102, 1.5), band), second ? 8 : 12);
    Mark(c, cx, cy, 112, th);
}

// The completion: a badge with a tick straddling the band's edge.
void CompleteView(Canvas& c, const Theme& th) {
    Body(c, th);
    Band(c, kCompleteHero, th, false, 14);
    const double cx = kWidth / 2, cy = kCompleteHero - 4;
    // From back to front: shade, a disc in the body colour, the coloured disc, the tick. The radii
    // 46 and 38 leave a rim of 8 pixels that sets the badge off from the band.
    c.Fill(kInk, c.Blur(c.Disc(cx, cy + 5, 46), 8), 28);
    c.Fill(th.look.background, c.Disc(cx, cy, 46));
    c.Fill(c.Gradient(th.accent(), Ramp::Diagonal, cx - 38, cy - 38, cx + 38, cy + 38), c.Disc(cx, cy, 38));
    c.Fill(kWhite, c.Line({{cx - 16, cy + 1}, {cx - 5, cy + 12}, {cx + 17, cy - 11}}, 6));
    ButtonHalo(c, th);
}

void Button(Canvas& c, std::vector<Rgb> stops) {
    // Canvas pixels are used as 96-DPI lengths, which agree at scale2 2 alone. The buttons are
    // therefore listed without variants; at 200 % the shape would come out twice too large.
    const double w = c.Width() / 1.0, h = c.Height() / 1.0;
    c.Fill(c.Gradient(std::move(stops), Ramp::Horizontal, 0, 0, w, h), c.RoundRect(0, 0, w, h, h / 2));
    c.Fill(kWhite, c.RoundRect(2, 1, w - 2, h / 2, h / 2 - 2), 10);  // a faint highlight along the top half
}

void Check(Canvas& c, const Theme& th, bool selected, bool hot) {
    // The ticked box ignores `hot`. The empty one gets its border from a full box with a smaller
    // one in the background colour on top, 1.2 pixels in.
    const Mask outer = c.RoundRect(0, 0, 16, 16, 3.5);
    if (selected) {
        c.Fill(c.Gradient(th.accent(), Ramp::Diagonal, 0, 0, 16, 16), outer);
        c.Fill(kWhite, c.Line({{4, 8.2}, {7, 11.2}, {12.2, 5.2}}, 1.9));
        return;
    }
    c.Fill(hot ? th.look.accent : Rgb{196, 202, 212}, outer);
    c.Fill(th.look.background, c.RoundRect(1.2, 1.2, 14.8, 14.8, 2.5));
}

void FolderButton(Canvas& c, const Theme& th, int state) {  // 0 normal, 1 hot, 2 pushed
    // The accent's share is 0, 8 or 16 percent, so the normal state is the plain background.
    const Rgb face = Mix(th.look.background, th.look.accent, state * 8);
    c.Fill(state ? th.look.accent : kLine, c.RoundRect(0, 0, 38, 34, 5));
    c.Fill(face, c.RoundRect(1, 1, 37, 33, 4));
    c.Fill(state ? th.look.accent : kGlyph,
           Canvas::Union(c.RoundRect(10, 10, 18, 15, 1.5), c.RoundRect(10, 12, 28, 25, 2)));
    // A strip in the face colour cuts the folder glyph in two below its tab.
    c.Fill(face, c.Rect(11.5, 15, 26.5, 16.3));
}

void Bar(Canvas& c, std::vector<Rgb> stops) {
    c.Fill(c.Gradient(std::move(stops), Ramp::Horizontal, 0, 0, 490, 6), c.RoundRect(0, 0, 490, 6, 3));
}

void CaptionButton(Canvas& c, bool close, bool hot) {
    // The ground stays transparent unless hot: then close gets a solid fill, minimize a white one
    // at 22 percent.
    if (hot) c.Fill(close ? kCloseHot : kWhite, c.RoundRect(3, 2, 29, 22, 5), close ? 100 : 22);
    const Mask glyph =
        close ? Canvas::Union(c.Line({{11.5, 7.5}, {20.5, 16.5}}, 1.4), c.Line({{11.5, 16.5}, {20.5, 7.5}}, 1.4))
              : c.Line({{11, 12}, {21, 12}}, 1.4);
    c.Fill(kWhite, glyph);
}

struct Drawing {
    // In 96-DPI pixels; the Canvas multiplies them by the scale.
    double width, height;
    bool variants;  // drawn at 200 % too (the toolkit scales that down for 120 to 168 DPI)
    std::function<void(Canvas&, const Theme&)> draw;
};

// Built at the first call and kept, so pointers to its entries stay valid. Keys must be spelled
// the way SkinPathKey returns them, or Find will miss them.
const std::map<std::string, Drawing>& Drawings() {
    static const std::map<std::string, Drawing> table = [] {
        // `shade` is the percentage mixed in, towards white when positive and towards black when
        // negative; 0 leaves the accent colours as they are. 99 is a marker for the disabled
        // button, not a percentage.
        const auto button = [](int shade) {
            return [shade](Canvas& c, const Theme& th) {
                const Rgb towards = shade > 0 ? kWhite : kBlack;
                Button(c, shade == 99 ? std::vector<Rgb>{kDisabled, kDisabled}
                                      : std::vector<Rgb>{Mix(th.look.accent, towards, std::abs(shade)),
                                                         Mix(th.look.accent2, towards, std::abs(shade))});
            };
        };
        std::map<std::string, Drawing> t = {
            {"image/bkband.png", {kWidth / kBandScale, kInstallHero / kBandScale, false, BandImage}},
            {"image/bkviewinit.png", {kWidth, kHeight, true, InitView}},
            {"image/installbk0.png",
             {kWidth, kHeight, true, [](Canvas& c, const Theme& th) { InstallView(c, th, false); }}},
            {"image/installbk1.png",
             {kWidth, kHeight, true, [](Canvas& c, const Theme& th) { InstallView(c, th, true); }}},
            {"image/bkviewcomplete.png", {kWidth, kHeight, true, CompleteView}},
            {"image/btninstall.png", {216, 38, false, button(0)}},
            {"image/btninstallhot.png", {216, 38, false, button(14)}},
            {"image/btninstallpushed.png", {216, 38, false, button(-14)}},
            {"image/btninstalldisabled.png", {216, 38, false, button(99)}},
            {"image/check.png", {16, 16, false, [](Canvas& c, const Theme& th) { Check(c, th, false, false); }}},
            {"image/checkhot.png", {16, 16, false, [](Canvas& c, const Theme& th) { Check(c, th, false, true); }}},
            {"image/checked.png", {16, 16, false, [](Canvas& c, const Theme& th) { Check(c, th, true, false); }}},
            {"image/btnfolder.png", {38, 34, false, [](Canvas& c, const Theme& th) { FolderButton(c, th, 0); }}},
            {"image/btnfolderhot.png", {38, 34, false, [](Canvas& c, const Theme& th) { FolderButton(c, th, 1); }}},
            {"image/btnfolderpushed.png", {38, 34, false, [](Canvas& c, const Theme& th) { FolderButton(c, th, 2); }}},
            {"image/progressbk.png",
             {490, 6, false,
              [](Canvas& c, const Theme& th) {
                  const Rgb track = Mix(th.look.background, {64, 80, 120}, 10);
                  Bar(c, {track, track});
              }}},
            {"image/progressfore.png", {490, 6, false, [](Canvas& c, const Theme& th) { Bar(c, th.accent()); }}},
            {"image/btnmin.png", {32, 24, false, [](Canvas& c, const Theme&) { CaptionButton(c, false, false); }}},
            {"image/btnminhot.png", {32, 24, false, [](Canvas& c, const Theme&) { CaptionButton(c, false, true); }}},
            {"image/btnclose.png", {32, 24, false, [](Canvas& c, const Theme&) { CaptionButton(c, true, false); }}},
            {"image/btnclosehot.png", {32, 24, false, [](Canvas& c, const Theme&) { CaptionButton(c, true, true); }}},
            {"image/iconsmall.png",
             {32, 32, false, [](Canvas& c, const Theme& th) { Mark(c, 16, 16, 30, th, false); }}},
        };
        return t;
    }();
    return table;
}

// scale2 is the DPI divided by 48, and the suffix stands before ".png". A further scale needs a
// row here.
constexpr struct {
    const char* suffix;
    int dpi, scale2;
} kVariants[] = {{"", 96, 2}, {"@200", 192, 4}};

// The drawing of an archive path and the scale it is drawn at; null when the builder draws no such image.
const Drawing* Find(const std::string& path, int& scale2) {
    const std::string key = pym::uikit::SkinPathKey(path);
    for (const auto& variant : kVariants) {
        const std::string suffix = std::string(variant.suffix) + ".png";
        if (key.size() < suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const auto found = Drawings().find(key.substr(0, key.size() - suffix.size()) + ".png");
        // A larger version of an image without variants counts as not drawn.
        if (found == Drawings().end() || (variant.scale2 != 2 && !found->second.variants)) continue;
        // Set on success alone; otherwise the caller's value is untouched.
        scale2 = variant.scale2;
        return &found->second;
    }
    return nullptr;
}

}  // namespace

// Accepts exactly "#" and six hex digits in either case, and returns nothing for other text.
// "#1E2850" gives 30, 40, 80.
std::optional<Rgb> ParseColour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    uint8_t parts[3];
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        for (char ch : text.substr(1 + 2 * i, 2)) {
            const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                       : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        parts[i] = static_cast<uint8_t>(value);
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

bool DrawsImage(const std::string& path) {
    int scale2 = 0;
    return Find(path, scale2) != nullptr;
}

// Keeps the order and the spelling of `named`, while comparisons use the normalised keys.
std::vector<std::string> ImagesToDraw(const std::vector<std::string>& named, const std::vector<std::string>& present) {
    std::vector<std::string> keys;
    for (const std::string& p : present) keys.push_back(pym::uikit::SkinPathKey(p));
    std::vector<std::string> out;
    const auto add = [&](const std::string& path) {
        const std::string key = pym::uikit::SkinPathKey(path);
        // `keys` holds the present images and those already chosen, so an image the skin brings is
        // left alone and a repeated name is drawn once.
        if (!DrawsImage(path) || std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
        keys.push_back(key);
        out.push_back(path);
        return true;
    };
    for (const std::string& path : named) {
        std::vector<std::string> wanted = {path};
        // The window alternates the progress view's background with the second one.
        const std::string key = pym::uikit::SkinPathKey(path);
        // The last five characters, "0.png", are replaced.
        if (key == "image/installbk0.png") wanted.push_back(path.substr(0, path.size() - 5) + "1.png");
        for (const std::string& image : wanted) {
            // If the image itself is present or already listed, its 200 % version is not added
            // either, so a skin's own image gets no drawn counterpart at another scale.
            if (!add(image)) continue;
            int scale2 = 0;
            // Find cannot return null here, because `add` has just accepted the same path.
            if (!Find(image, scale2)->variants) continue;
            for (const auto& variant : kVariants)
                if (variant.scale2 != 2) add(pym::uikit::DpiVariantPath(image, variant.dpi));
        }
    }
    return out;
}

std::vector<uint8_t> DrawImage(const std::string& path, const Look& look, const RgbaImage* logo) {
    int scale2 = 2;
    const Drawing* drawing = Find(path, scale2);
    // Empty bytes tell the caller that the path is none of the drawn images.
    if (!drawing) return {};
    // Each call starts on a fresh transparent canvas: a view is 600 x 460 pixels, its "@200"
    // version 1200 x 920.
    Canvas canvas(drawing->width, drawing->height, scale2);
    drawing->draw(canvas, Theme{look, logo});
    return EncodePng(canvas.Image());
}

}  // namespace pymbuild
