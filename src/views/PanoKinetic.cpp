/*
 * Turns pointer drags into a position that glides on after release. MouseDown, MouseMove and
 * MouseUp collect timed samples, MouseUp derives a velocity from them, and the owner then calls
 * Tick repeatedly until it returns false. The flag m_moved ties the notices together: the first
 * real change raises OnStart, and the end of the drag or glide raises OnStop.
 */
#include "views/PanoKinetic.h"

#include <QElapsedTimer>

#include <cmath>
#include <memory>

TPanoKinetic::TPanoKinetic(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock) {
        // Shared because the clock is a copyable function, and all copies must read the same
        // timer.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

void TPanoKinetic::MouseDown(double x, double y)
{
    // Comes before the reset of m_moved, so a glide caught by a new press still reports its stop.
    StopGlide();
    m_down = true;
    m_moved = false;
    m_velocity = {};
    m_downPointer = {x, y};
    m_downPosition = m_position;
    m_samples.clear();
    addSample(m_clock(), m_downPointer);
}

void TPanoKinetic::MouseMove(double x, double y)
{
    if (!m_down)
        return;
    const QPointF pointer(x, y);
    addSample(m_clock(), pointer);
    // Measured from the press rather than added step by step, so errors do not build up.
    moveTo(m_downPosition + (pointer - m_downPointer));
}

void TPanoKinetic::MouseUp(double x, double y)
{
    if (!m_down)
        return;
    MouseMove(x, y);
    m_down = false;
    const qint64 now = m_clock();
    m_velocity = estimateVelocity(now);
    m_samples.clear();
    if (m_animation && m_moved && !LowVelocity()) {
        m_gliding = true;
        m_lastTick = now;
        return;
    }
    m_velocity = {};
    if (m_moved) {
        m_moved = false;
        DoStop();
    }
}

void TPanoKinetic::MouseLeave()
{
    // Leaving counts as a release at the last known pointer position.
    if (m_down)
        MouseUp(m_samples.empty() ? m_downPointer.x() : m_samples.back().p.x(),
                m_samples.empty() ? m_downPointer.y() : m_samples.back().p.y());
}

bool TPanoKinetic::Tick()
{
    if (!m_gliding)
        return false;
    const qint64 now = m_clock();
    const double dt = double(now - m_lastTick);
    m_lastTick = now;
    if (dt > 0) {
        // Exact integral of the exponential slow-down over the step, so the glide
        // does not depend on how often the owner's timer fires.
        const double decay = std::exp(-dt / kGlideTimeConstantMs);
        // Velocity is per second and the constant in milliseconds, hence the 1000. When dt equals
        // the constant, decay is about 0.37 and the step covers 0.63 of the remaining glide.
        const double travel = kGlideTimeConstantMs / 1000.0 * (1.0 - decay);
        moveTo(m_position + m_velocity * travel);
        m_velocity *= decay;
    }
    if (std::hypot(m_velocity.x(), m_velocity.y()) < kStopVelocity)
        StopGlide();
    return m_gliding;
}

void TPanoKinetic::StopGlide()
{
    if (!m_gliding)
        return;
    m_gliding = false;
    m_velocity = {};
    m_moved = false;
    DoStop();
}

bool TPanoKinetic::LowVelocity() const
{
    return std::hypot(m_velocity.x(), m_velocity.y()) < kLowVelocity;
}

void TPanoKinetic::DoStart()
{
    if (OnStart)
        OnStart();
}

void TPanoKinetic::DoChanged()
{
    if (OnChanged)
        OnChanged();
}

void TPanoKinetic::DoStop()
{
    if (OnStop)
        OnStop();
}

void TPanoKinetic::moveTo(const QPointF& position)
{
    if (position == m_position)
        return;
    m_position = position;
    if (!m_moved) {
        m_moved = true;
        DoStart();
    }
    DoChanged();
}

void TPanoKinetic::addSample(qint64 t, const QPointF& pointer)
{
    m_samples.push_back({t, pointer});
    const qint64 window = m_averaging ? kAveragingWindowMs : kVelocityWindowMs;
    // Two samples always stay, however old; estimateVelocity applies the window again.
    while (m_samples.size() > 2 && t - m_samples.front().t > window)
        m_samples.pop_front();
}

QPointF TPanoKinetic::estimateVelocity(qint64 now) const
{
    // Only samples of the last window count: a pointer that rested before the
    // release has no velocity.
    const qint64 window = m_averaging ? kAveragingWindowMs : kVelocityWindowMs;
    const Sample* first = nullptr;
    for (const Sample& s : m_samples)
        if (now - s.t <= window) {
            first = &s;
            break;
        }
    if (!first)
        return {};
    const Sample& last = m_samples.back();
    const qint64 dt = last.t - first->t;
    // After a rest only the release sample is in the window, so dt is 0 and no glide starts.
    if (dt <= 0)
        return {};
    // A move of 30 units in 50 ms gives 600 units per second.
    return (last.p - first->p) * (1000.0 / double(dt));
}
