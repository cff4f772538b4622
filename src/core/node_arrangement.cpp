/*
 * Works out node positions in two ways and writes them into the nodes' screen info. The layered
 * way peels the graph from its parentless nodes, then turns each (layer, index) pair into a centre
 * on a uniform grid. The ring way puts one node in the middle, nodes with arcs on rings around it
 * and nodes without arcs in a block below, then shifts the whole drawing. A QUV_layeredLayout
 * needs its arcs before AssignLayers, which starts from the parent counts AddArc keeps.
 */
#include "core/node_arrangement.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "core/network.h"
#include "core/node.h"

QUV_layeredLayout::QUV_layeredLayout(int n)
    : n_(n < 0 ? 0 : n), positions_(n_, {0, 0}), openParents_(n_, 0) {}

bool QUV_layeredLayout::AddArc(int parent, int child) {
    const auto lo = static_cast<std::uint32_t>(std::min(parent, child));
    const auto hi = static_cast<std::uint32_t>(std::max(parent, child));
    // The smaller index fills the high half of the key, so 2->5 and 5->2 share one key and the
    // second is refused. An arc from a node to itself is accepted, but then its open-parent count
    // never reaches 0 and AssignLayers returns false.
    if (!pairs_.insert((static_cast<std::uint64_t>(lo) << 32) | hi).second) return false;
    arcs_.emplace_back(parent, child);
    ++openParents_[child];
    return true;
}

bool QUV_layeredLayout::AssignLayers() {
    // Children in compressed rows, so that placing a node releases its children without a scan.
    std::vector<int> start(n_ + 1, 0);
    // Counts go one slot late so that the running sum gives each node's first child slot: arcs
    // 0->1, 0->2, 1->2 make start 0, 2, 3, 3.
    for (const auto& arc : arcs_) ++start[arc.first + 1];
    for (int i = 0; i < n_; ++i) start[i + 1] += start[i];
    std::vector<int> children(arcs_.size());
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (const auto& arc : arcs_) children[fill[arc.first]++] = arc.second;

    // A node whose last open parent is placed in one pass is placed in the next, so each pass
    // places exactly the nodes whose open-parent count was 0 when it began, in index order.
    std::vector<int> open = openParents_;
    std::vector<int> layer;
    for (int i = 0; i < n_; ++i) {
        if (open[i] == 0) layer.push_back(i);
    }
    std::vector<int> next;
    int placed = 0;
    for (int pass = 0; !layer.empty(); ++pass) {
        next.clear();
        for (int k = 0; k < static_cast<int>(layer.size()); ++k) {
            const int node = layer[k];
            positions_[node] = {pass, k};
            open[node] = -1;
            ++placed;
            for (int c = start[node]; c < start[node + 1]; ++c) {
                if (--open[children[c]] == 0) next.push_back(children[c]);
            }
        }
        // Children are released in the order their last parents were visited; sorting restores
        // index order, which becomes the index within the layer.
        std::sort(next.begin(), next.end());
        layer.swap(next);
    }
    // Nodes on a cycle, or reachable from one, never get down to 0 open parents and are missing
    // from the count.
    return placed == n_;
}

bool QUV_computeLayers(int n, const std::vector<std::pair<int, int>>& arcs, std::vector<std::pair<int, int>>& out) {
    QUV_layeredLayout layout(n);
    for (const auto& arc : arcs) {
        if (!layout.AddArc(arc.first, arc.second)) return false;
    }
    if (!layout.AssignLayers()) return false;
    out = layout.GetPositions();
    return true;
}

namespace {

constexpr int kNodeWidth = 72;
constexpr int kNodeHeight = 48;

// The first-ring size s (ring j holds s + 6j nodes) for n ring nodes: n itself up to 25, else the
// size from 8 to 16 whose rings waste the fewest places, the smallest size on a tie.
int FirstRingSize(int n) {
    if (n <= 25) return n;
    int best = 8;
    long long bestWaste = -1;
    for (int s = 8; s <= 16; ++s) {
        const double d = s - 3;
        // k rings hold 3k*k + (s - 3)k nodes, and this is the positive root of that for n, rounded
        // up. For n = 27, s = 8 needs three rings (42 places, 15 wasted) but s = 11 only two (11 +
        // 17 = 28, 1 wasted), so 11 wins.
        const auto k = static_cast<long long>(std::ceil(std::sqrt(48.0 * n + 4.0 * d * d) * (1.0 / 12) - d / 6));
        const long long capacity = k * (6 * k + 2 * (s - 3)) / 2;
        const long long waste = capacity - n;
        if (bestWaste < 0 || waste < bestWaste) {
            bestWaste = waste;
            best = s;
        }
    }
    return best;
}

}  // namespace

int QUV_network::ArrangeAroundNode(int centre) {
    if (!IsValidHandle(centre)) return -2;
    std::vector<int> ring;
    std::vector<int> grid;
    for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
        if (h == centre) continue;
        const QUV_node& node = *nodes_[h];
        if (node.GetParents().GetSize() > 0 || node.GetChildren().GetSize() > 0) {
            ring.push_back(h);
        } else {
            grid.push_back(h);
        }
    }

    const int n = static_cast<int>(ring.size());
    const int s = FirstRingSize(n);
    // Puts first-ring neighbours about 84 apart, a node width plus 12, before the vertical
    // squeeze. Counting at least 8 keeps a small ring clear of the middle node and avoids a
    // division by zero when the ring is empty.
    const int radius0 = static_cast<int>(42 / std::sin(std::numbers::pi / std::max(s, 8)));
    int minX = 0;
    int minY = 0;
    std::size_t dealt = 0;
    for (int j = 0; dealt < ring.size(); ++j) {
        const int radius = radius0 + 84 * j;
        const int count = static_cast<int>(std::min<std::size_t>(ring.size() - dealt, s + 6 * j));
        for (int i = 0; i < count; ++i) {
            const double theta = (2 * i * std::numbers::pi) * (1.0 / count);
            QUV_screenInfo& screen = nodes_[ring[dealt + i]]->GetHeader().GetScreenInfo();
            screen.centerX = static_cast<int>(radius * std::cos(theta));
            screen.centerY = static_cast<int>(std::sin(theta) * (48.0 * radius) * (1.0 / 72));
            screen.width = kNodeWidth;
            screen.height = kNodeHeight;
            minX = std::min(minX, screen.centerX);
            minY = std::min(minY, screen.centerY);
        }
        dealt += count;
    }

    QUV_screenInfo& middle = nodes_[centre]->GetHeader().GetScreenInfo();
    middle.centerX = 0;
    middle.centerY = 0;
    middle.width = kNodeWidth;
    middle.height = kNodeHeight;
    middle.color = 0x80ffff;

    // This is 0 without isolated nodes, but then the loop that divides by it does not run. Five
    // nodes give 3 columns, so j = 4 lands in column 1, row 1.
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(grid.size()))));
    for (std::size_t j = 0; j < grid.size(); ++j) {
        QUV_screenInfo& screen = nodes_[grid[j]]->GetHeader().GetScreenInfo();
        screen.centerX = minX + 84 * static_cast<int>(j % columns);
        // The rings reach about as far down as up, so -minY is roughly their lowest centre and the
        // block starts 114 below it.
        screen.centerY = 56 * static_cast<int>(j / columns) + 114 - minY;
        screen.width = kNodeWidth;
        screen.height = kNodeHeight;
        screen.color = 0xffffff;
    }

    for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
        QUV_screenInfo& screen = nodes_[h]->GetHeader().GetScreenInfo();
        // No grid node lies left of minX or above minY, so the outermost centres land on 46 and
        // 34: half a node plus a margin of 10.
        screen.centerX += 46 - minX;
        screen.centerY += 34 - minY;
    }
    return 0;
}

void QUV_network::ArrangeLayered(const QUV_arrangeOptions* options) {
    std::vector<int> dense(nodes_.size(), -1);
    std::vector<int> live;
    live.reserve(nodeCount_);
    for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
        dense[h] = static_cast<int>(live.size());
        live.push_back(h);
    }
    if (live.empty()) return;
    std::vector<std::pair<int, int>> arcs;
    for (int h : live) {
        for (int child : nodes_[h]->GetChildren()) arcs.emplace_back(dense[h], dense[child]);
    }
    // Filled beforehand because QUV_computeLayers leaves it untouched on failure; the placing loop
    // then still finds an entry for each node, all (0, 0).
    std::vector<std::pair<int, int>> positions(live.size(), {0, 0});
    QUV_computeLayers(static_cast<int>(live.size()), arcs, positions);

    const bool fixed = options != nullptr && options->useFixedSize;
    int cellW = 0;
    int cellH = 0;
    if (fixed) {
        cellW = options->width;
        cellH = options->height;
    } else {
        for (int h : live) {
            const QUV_screenInfo& screen = nodes_[h]->GetHeader().GetScreenInfo();
            cellW = std::max(cellW, screen.width);
            cellH = std::max(cellH, screen.height);
        }
    }
    // In 64 bits, each centre kept at the nearest int: nodes of a size near the int range, or a wide
    // spacing, would otherwise wrap round to the far side of the drawing.
    const long long offsetX = cellW / 2 + 10LL;
    const long long offsetY = cellH / 2 + 10LL;
    const long long factor = options != nullptr ? options->spacing + 100LL : 130;
    // A cell 72 wide with the default factor 130 steps 93, so column 2 is centred at 46 + 2 * 93 =
    // 232.
    const long long stepX = cellW * factor / 100;
    const long long stepY = cellH * factor / 100;
    // Exact in doubles wherever the centre is an int; beyond, only the side counts.
    auto nearestInt = [](long long offset, long long step, int count) {
        const double v = static_cast<double>(offset) + static_cast<double>(step) * count;
        return static_cast<int>(std::clamp<double>(v, INT_MIN, INT_MAX));
    };
    const bool horizontal = options != nullptr && options->horizontal;
    for (std::size_t i = 0; i < live.size(); ++i) {
        const auto [layer, index] = positions[i];
        const int column = horizontal ? index : layer;
        const int row = horizontal ? layer : index;
        QUV_screenInfo& screen = nodes_[live[i]]->GetHeader().GetScreenInfo();
        screen.centerX = nearestInt(offsetX, stepX, column);
        screen.centerY = nearestInt(offsetY, stepY, row);
        if (fixed) {
            screen.width = options->width;
            screen.height = options->height;
        }
    }
}
