// The motion grid: the whole picture sampled as motion search samples a region, the change of
// each cell kept, and a region's hits read back from the cells it covers.
#include "qnmotion_grid.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "motion.h"

namespace qn {
namespace {

// Both sides are whole multiples of the cell side, so dividing a pixel's coordinate by it gives
// the pixel's cell.
constexpr int kSampleWidth = kGridColumns * kGridCellSide;
constexpr int kSampleHeight = kGridRows * kGridCellSide;

// Counts the changed pixels of each cell. The counts are bytes, so a cell must hold fewer than 256
// pixels, or a fully changed one could wrap to 0.
std::array<std::uint8_t, kGridCells> changedCells(const GreyPicture& before, const GreyPicture& after)
{
    std::array<std::uint8_t, kGridCells> cells{};
    if (before.size() != after.size() || before.size() != static_cast<std::size_t>(kSampleWidth) * kSampleHeight)
        return cells;
    // One shift for the whole picture: a change of light confined to a few cells is not taken out
    // and counts as change there.
    const int light = lightShift(before, after);
    for (int y = 0; y < kSampleHeight; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * kSampleWidth;
        std::uint8_t* cellRow = cells.data() + static_cast<std::size_t>(y / kGridCellSide) * kGridColumns;
        for (int x = 0; x < kSampleWidth; ++x)
            cellRow[x / kGridCellSide] += pixelChanged(before[row + x], after[row + x], light);
    }
    return cells;
}

class GridProbe final : public MotionProbe {
public:
    explicit GridProbe(MotionGrid& grid) : m_grid(grid) {}

    bool setup(int width, int height) override
    {
        m_grid.width = width;
        m_grid.height = height;
        // The sample size is fixed whatever the picture's shape, so cells stay comparable between
        // files, though their pixels may be stretched.
        return m_sampler.setup(0, 0, width, height, width, height, kSampleWidth, kSampleHeight);
    }
    bool sample(const AVFrame* f, GreyPicture& out) override { return m_sampler.sample(f, out); }
    bool differ(const GreyPicture& a, const GreyPicture& b) const override
    {
        const auto cells = changedCells(a, b);
        // One cell over the noise is enough, since a small region may consist of little more than
        // that cell.
        return std::any_of(cells.begin(), cells.end(), [](std::uint8_t c) { return c >= kGridNoisePixels; });
    }
    void add(double t, GreyPicture grey, const GreyPicture* next) override
    {
        GridSample& s = m_grid.samples.emplace_back();
        s.t = t;
        // Looked up before the push below, or the first sample would be compared with itself.
        // Without a reference the sample keeps its default ref and cells.
        if (const SampleHistory::Sample* ref = m_history.reference(t)) {
            s.ref = ref->t;
            s.cells = changedCells(ref->grey, grey);
        }
        if (next) {
            s.between = true;
            const auto apart = changedCells(grey, *next);
            for (std::size_t i = 0; i < apart.size(); ++i)
                s.asNext[i] = apart[i] < kGridNoisePixels;
        }
        m_history.push(t, std::move(grey));
    }
    // Whether the picture has settled depends on the region asked about, so answerFromGrid decides
    // it from asNext.
    void stillFrom(double) override {}
    void finish() override {}

private:
    MotionGrid& m_grid;
    RegionSampler m_sampler;
    SampleHistory m_history;
};

// The part (0..1) of each cell the region covers.
std::array<double, kGridCells> coverage(const MotionGrid& grid, int x0, int y0, int x1, int y1)
{
    std::array<double, kGridCells> out{};
    for (int row = 0; row < kGridRows; ++row) {
        const double top = static_cast<double>(row) * grid.height / kGridRows;
        const double bottom = static_cast<double>(row + 1) * grid.height / kGridRows;
        // Shares are fractions because picture sizes need not divide by the grid: a cell from 0 to
        // 40 and a region starting at 30 overlap by 10 / 40 = 0.25.
        const double across = std::max(0.0, std::min<double>(bottom, y1) - std::max<double>(top, y0)) / (bottom - top);
        for (int col = 0; col < kGridColumns; ++col) {
            const double left = static_cast<double>(col) * grid.width / kGridColumns;
            const double right = static_cast<double>(col + 1) * grid.width / kGridColumns;
            const double along = std::max(0.0, std::min<double>(right, x1) - std::max<double>(left, x0)) / (right - left);
            out[static_cast<std::size_t>(row * kGridColumns + col)] = across * along;
        }
    }
    return out;
}

} // namespace

bool analyseMotion(const char* path, MotionGrid& grid, const GridOptions& options)
{
    grid = {};
    MotionStats local;
    MotionScan scan;
    scan.cancel = options.cancel;
    scan.decoderThreads = options.decoderThreads;
    GridProbe probe(grid);
    return scanMotion(path, scan, probe, options.stats ? *options.stats : local);
}

bool answerFromGrid(const MotionGrid& grid, int x, int y, int width, int height, double minShare, GridAnswer& out)
{
    out = {};
    // Both edges are clamped, not the width: x = -10 with width 30 leaves 0 to 20.
    const int x0 = std::clamp(x, 0, grid.width), y0 = std::clamp(y, 0, grid.height);
    const int x1 = std::clamp(x + std::max(width, 0), 0, grid.width);
    const int y1 = std::clamp(y + std::max(height, 0), 0, grid.height);
    if (x1 - x0 < 8 || y1 - y0 < 8)
        return false;
    if (minShare <= 0)
        minShare = defaultMotionShare(x, y, width, height, grid.width, grid.height);
    const std::array<double, kGridCells> covered = coverage(grid, x0, y0, x1, y1);
    double pixels = 0;  // the region's, in sample pixels
    std::bitset<kGridCells> cells;
    for (std::size_t i = 0; i < covered.size(); ++i) {
        pixels += covered[i] * kGridCellPixels;
        cells[i] = covered[i] > 0;
    }
    MotionRuns runs(minShare, 0, -1, [&](const MotionHit& h) { out.hits.push_back(h); });
    bool settled = false;  // as motion search of the region would, up to the next keyframe
    for (const GridSample& s : grid.samples) {
        // True when no covered cell differs from the next keyframe. Cells outside the region are
        // ignored, so motion elsewhere does not keep it unsettled.
        const bool asNext = s.between && (cells & ~s.asNext).none();
        if (settled && asNext)
            continue;
        settled = false;
        // What changed in the cells it covers whole surely changed in the region; of a cell it
        // covers in part, as much as lies in the region may have.
        double sure = 0, maybe = 0;
        for (std::size_t i = 0; i < covered.size(); ++i) {
            // The tolerance keeps a cell whole when rounding leaves its coverage just below 1.
            if (covered[i] >= 1 - 1e-9)
                sure += s.cells[i];
            else if (covered[i] > 0)
                maybe += std::min<double>(s.cells[i], covered[i] * kGridCellPixels);
        }
        const double low = sure / pixels, high = (sure + maybe) / pixels;
        // Only the certain share makes hits; what partly covered cells might add goes to the
        // unsure spans.
        runs.add(s.t, s.ref, low);
        if (asNext) {
            // Comes after the add, so that this sample's own change is counted before the open hit
            // is ended.
            runs.stillFrom(s.t);
            settled = true;
        }
        // With minShare 0.05, a low of 0.04 and a high of 0.07 leave it open whether the region
        // moved, so the span from reference to sample is reported. A span starting within the
        // merge gap of the last one extends it.
        if (s.ref >= 0 && low < minShare && high >= minShare) {
            if (!out.unsure.empty() && s.ref - out.unsure.back().second <= MotionRuns::kMergeGap)
                out.unsure.back().second = s.t;
            else
                out.unsure.emplace_back(s.ref, s.t);
        }
    }
    // A hit still open after the last sample is reported only here.
    runs.finish();
    return true;
}

std::vector<MotionHit> mergeHits(std::vector<MotionHit> hits)
{
    // Merging looks only at the last hit kept, so the hits must be in order of their start.
    std::sort(hits.begin(), hits.end(), [](const MotionHit& a, const MotionHit& b) { return a.from < b.from; });
    std::vector<MotionHit> out;
    for (MotionHit& h : hits) {
        // With a gap of 1 second, 3 to 5 and 6 to 8 become 3 to 8, while a hit from 6.5 stays
        // separate.
        if (!out.empty() && h.from - out.back().to <= MotionRuns::kMergeGap) {
            MotionHit& last = out.back();
            // A later start does not mean a later end: 2 to 5 inside 0 to 10 must not shorten it.
            last.to = std::max(last.to, h.to);
            // The picture and its size move together with the peak they belong to; on a tie the
            // one already kept stays.
            if (h.peak > last.peak) {
                last.peak = h.peak;
                last.picture = std::move(h.picture);
                last.pictureWidth = h.pictureWidth;
                last.pictureHeight = h.pictureHeight;
            }
        } else {
            out.push_back(std::move(h));
        }
    }
    return out;
}

} // namespace qn
