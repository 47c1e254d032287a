// Vertex sources that keep AGG finite on any input: an outline ends at its
// first non-finite vertex, a curve reaching absurdly far out is taken as a
// straight line (its flattening would otherwise need billions of points), and
// no record yields more than 2^24 vertices or one further out than 2^24 pixels.
#pragma once
#include <cmath>
#include <cstdint>

#include "graphics/draw/agg.h"

namespace draw {

template <class Source>
class FiniteOutline {
public:
    explicit FiniteOutline(Source& s) : s_(&s) {}
    void rewind(unsigned id) {
        s_->rewind(id);
        ended_ = false;
        queued_ = next_ = 0;
    }
    unsigned vertex(double* x, double* y) {
        if (next_ < queued_) return pop(x, y);
        if (ended_) return agg::path_cmd_stop;
        unsigned cmd = s_->vertex(x, y);
        if (!agg::is_vertex(cmd)) return cmd;
        if (!finite(*x, *y)) return end();
        if (!agg::is_curve(cmd)) return cmd;
        // A curve's points arrive in a group: its controls, then its end.
        unsigned n = cmd == agg::path_cmd_curve3 ? 2 : 3;
        bool far = too_far(*x, *y);
        queue_[0] = {*x, *y, cmd};
        for (unsigned i = 1; i < n; ++i) {
            double px, py;
            unsigned c = s_->vertex(&px, &py);
            if (!agg::is_vertex(c) || !finite(px, py)) return end();
            far = far || too_far(px, py);
            queue_[i] = {px, py, c};
        }
        if (far) {
            queue_[0] = {queue_[n - 1].x, queue_[n - 1].y, agg::path_cmd_line_to};
            n = 1;
        }
        queued_ = n;
        next_ = 0;
        return pop(x, y);
    }

private:
    struct Queued {
        double x, y;
        unsigned cmd;
    };
    static bool finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }
    static bool too_far(double x, double y) {
        constexpr double limit = 16777216.0;
        return std::fabs(x) > limit || std::fabs(y) > limit;
    }
    unsigned end() {
        ended_ = true;
        queued_ = next_ = 0;
        return agg::path_cmd_stop;
    }
    unsigned pop(double* x, double* y) {
        const Queued& q = queue_[next_++];
        *x = q.x;
        *y = q.y;
        return q.cmd;
    }

    Source* s_;
    bool ended_ = false;
    Queued queue_[3];
    unsigned queued_ = 0, next_ = 0;
};

template <class Source>
class VertexLimit {
public:
    static constexpr uint32_t MAX_VERTICES = 1u << 24;
    explicit VertexLimit(Source& s) : s_(&s) {}
    void rewind(unsigned id) {
        s_->rewind(id);
        count_ = 0;
    }
    unsigned vertex(double* x, double* y) {
        if (count_ >= MAX_VERTICES) return agg::path_cmd_stop;
        ++count_;
        const unsigned cmd = s_->vertex(x, y);
        if (agg::is_vertex(cmd)) {
            *x = clamp(*x);
            *y = clamp(*y);
        }
        return cmd;
    }

private:
    // A vertex further out is taken as at 2^24 pixels: the clipper's products
    // of coordinate differences then stay finite, so no NaN or huge integer
    // reaches AGG's cells, whatever the matrix.
    static double clamp(double v) {
        constexpr double limit = 16777216.0;
        return v < -limit ? -limit : v > limit ? limit : v;
    }

    Source* s_;
    uint32_t count_ = 0;
};

}  // namespace draw
