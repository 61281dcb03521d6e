// meadow-spectrogram IN.xm OUT.png: renders the module with the show's own XM code and
// draws its spectrogram (log frequency, 30 Hz to 16 kHz) over 77 seconds, with the show's
// act changes marked and the loudness below it.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "Show/timeline.h"
#include "docsImage.h"
#include "musicRender.h"

namespace {

// In-place iterative radix-2 FFT. The first loop applies the bit-reversal permutation by stepping
// j as a reversed counter. Each later pass merges butterflies of doubling length with twiddle step
// e^(-2πi/length). The size must be a power of two; here it is always the 4096-sample window.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        std::complex<double> step = std::polar(1.0, -2 * M_PI / double(length));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; ++k, w *= step) {
                std::complex<double> u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
}

// Dark blue through violet and orange to pale yellow.
uint32_t heat(double t) {
    t = std::clamp(t, 0.0, 1.0);
    const double stops[][3] = {{8, 8, 24}, {40, 20, 110}, {150, 30, 130}, {235, 110, 40}, {255, 230, 150}};
    // t spans four segments between five stops, and min(3, ...) lets t = 1 land at the end of the
    // last one. For t = 0.6, at = 2.4 gives i = 2 and f = 0.4, so red = 150 + 0.4 × 85 = 184.
    double at = t * 4;
    int i = std::min(3, int(at));
    double f = at - i;
    uint32_t colour = 0;
    // Channels are packed as 0xRRGGBB, with red shifted up first.
    for (int c = 0; c < 3; ++c) colour = colour << 8 | uint32_t(stops[i][c] + f * (stops[i + 1][c] - stops[i][c]));
    return colour;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: meadow-spectrogram IN.xm OUT.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double seconds = 77.0;
    std::vector<int16_t> pcm = renderModule(module, seconds);
    // renderModule returns an empty buffer when the module does not load.
    if (pcm.empty()) {
        std::fprintf(stderr, "meadow-spectrogram: %s does not load\n", argv[1]);
        return 1;
    }

    const int width = 770, plotHeight = 300, levelHeight = 50, margin = 40, top = 12;
    const size_t window = 4096;
    const double lowHz = 30, highHz = 16000;
    RgbImage image(width + 2 * margin, top + plotHeight + levelHeight + 40, 0x101018);
    std::vector<double> hann(window);
    // The Hann taper keeps the hard edges of each slice from smearing energy across bins.
    for (size_t i = 0; i < window; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(window));
    const size_t frames = pcm.size() / 2;
    for (int column = 0; column < width; ++column) {
        // Each column analyses a window centred on this frame, and samples before the start or
        // past the end count as silence.
        size_t centre = size_t(double(column) / width * double(frames));
        std::vector<std::complex<double>> spectrum(window);
        for (size_t i = 0; i < window; ++i) {
            size_t at = centre + i;
            // (left + right) / 65536 is the channel average, scaled to within about ±1.
            double mono = at >= window / 2 && at - window / 2 < frames
                ? (pcm[(at - window / 2) * 2] + pcm[(at - window / 2) * 2 + 1]) / 65536.0
                : 0.0;
            spectrum[i] = mono * hann[i];
        }
        fft(spectrum);
        for (int row = 0; row < plotHeight; ++row) {
            // Row 0 is highHz and the last row is lowHz, spaced evenly in log frequency, so the
            // middle of the plot sits near sqrt(30 × 16000) ≈ 693 Hz.
            double hz = lowHz * std::pow(highHz / lowHz, double(plotHeight - 1 - row) / (plotHeight - 1));
            double bin = hz * double(window) / kRenderRate;
            size_t b = size_t(bin);
            // The louder of the two bins around the frequency is used. Dividing by window / 4
            // normalises the Hann-windowed peak, so a full-scale sine reads about 0 dB.
            double magnitude = std::max(std::abs(spectrum[b]), std::abs(spectrum[b + 1])) / (double(window) / 4);
            double db = 20 * std::log10(magnitude + 1e-9);
            // -95 dB maps to the darkest colour and -10 dB to the brightest; for example, -52.5 dB
            // gives t = 0.5.
            image.set(margin + column, top + row, heat((db + 95) / 85));
        }
        // Loudness over the same stretch, as a bar.
        double level = rmsLevel(pcm, double(column) / width * seconds, double(column + 1) / width * seconds);
        // An RMS of 0.25 or more fills the whole 50-pixel bar, which grows upward from its bottom
        // edge.
        int bar = int(std::min(1.0, level * 4) * levelHeight);
        image.fill(margin + column, top + plotHeight + levelHeight - bar + 4, 1, bar, 0x70C070);
    }
    // Act changes of the show, and a time axis.
    for (double act : {kRainStart, kGrowthStart, kLeafFallStart, kFireStart, kSmokeStart, kAshesStart, kClosingStart}) {
        int x = margin + int(act / seconds * width);
        // The marker is dashed, with two pixels drawn out of every four, down through both the
        // plot and the level bar.
        for (int y = top; y < top + plotHeight + levelHeight + 4; y += 4) image.fill(x, y, 1, 2, 0xE0E0E0);
    }
    int axis = top + plotHeight + levelHeight + 8;
    for (int s = 0; s <= 77; ++s) {
        int x = margin + int(s / seconds * width);
        // There is a tick every second, made taller and labelled every ten seconds.
        image.fill(x, axis, 1, s % 10 == 0 ? 6 : 3, 0xC0C0C0);
        if (s % 10 == 0) drawText(image, x - 6, axis + 9, std::to_string(s) + "s", 2, 0xE0E0E0);
    }
    for (double hz : {100.0, 1000.0, 10000.0}) {
        // This inverts the row mapping above, so each label sits on the row of its frequency.
        int y = top + int((1 - std::log(hz / lowHz) / std::log(highHz / lowHz)) * (plotHeight - 1));
        image.fill(margin - 6, y, 5, 1, 0xC0C0C0);
        drawText(image, 2, y - 3, hz >= 1000 ? std::to_string(int(hz / 1000)) + "k" : std::to_string(int(hz)), 1,
                 0xE0E0E0);
    }
    if (!writePng(argv[2], image)) {
        std::fprintf(stderr, "meadow-spectrogram: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
