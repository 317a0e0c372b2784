#pragma once
// The inertial drag calculator of the panorama viewer: while the button is down
// its position follows the pointer; after the release it glides on with the
// release velocity, slowing down exponentially, until it is slow enough to stop.
//
// The clock is injected (milliseconds, monotonic) so tests step it by hand; the
// owner calls Tick() from its timer while Gliding(). Callbacks: OnStart when the
// position first moves in a drag, OnChanged at every change of the position,
// OnStop when a drag or glide that moved ends. UI thread only.

#include <QPointF>

#include <deque>
#include <functional>

class TPanoKinetic {
public:
    using Clock = std::function<qint64()>;

    // Velocity is estimated over the samples of the last window; touch input
    // (Averaging) uses a longer window.
    static constexpr qint64 kVelocityWindowMs = 80;
    static constexpr qint64 kAveragingWindowMs = 160;
    // Glide: v(t) = v0 * exp(-t / kGlideTimeConstantMs); it stops below kStopVelocity.
    static constexpr double kGlideTimeConstantMs = 325.0;
    static constexpr double kStopVelocity = 20.0;  // units per second
    static constexpr double kLowVelocity = 100.0;  // below this a release does not glide

    // Without a clock the calculator uses a steady clock of its own.
    explicit TPanoKinetic(Clock clock = {});
    virtual ~TPanoKinetic() = default;
    // Replaces the clock (tests); an empty one is ignored.
    void SetClock(Clock clock)
    {
        if (clock)
            m_clock = std::move(clock);
    }

    void MouseDown(double x, double y);
    void MouseMove(double x, double y);
    void MouseUp(double x, double y);
    // The pointer left while down: ends the drag as a release where it was.
    void MouseLeave();

    // Advances a glide to the clock's time; answers whether it still glides.
    bool Tick();
    // Stops a glide where it is.
    void StopGlide();

    bool Down() const { return m_down; }
    bool Moved() const { return m_moved; }
    bool Gliding() const { return m_gliding; }
    // Speed of the last release or of the running glide (units per second).
    QPointF Velocity() const { return m_velocity; }
    bool LowVelocity() const;

    QPointF ViewportPosition() const { return m_position; }
    // Sets the position without a change notification (the next drag starts here).
    void SetViewportPosition(const QPointF& position) { m_position = position; }

    bool Animation() const { return m_animation; }
    void SetAnimation(bool on) { m_animation = on; }
    bool Averaging() const { return m_averaging; }
    void SetAveraging(bool on) { m_averaging = on; }
    // Whether the owner shows scroll feedback (the viewer keeps it for its state only).
    bool Shown = false;

    std::function<void()> OnStart;
    std::function<void()> OnChanged;
    std::function<void()> OnStop;

protected:
    virtual void DoStart();
    virtual void DoChanged();
    virtual void DoStop();

private:
    struct Sample {
        qint64 t;
        QPointF p;
    };
    void moveTo(const QPointF& position);
    void addSample(qint64 t, const QPointF& pointer);
    QPointF estimateVelocity(qint64 now) const;

    Clock m_clock;
    bool m_down = false;
    bool m_moved = false;
    bool m_gliding = false;
    bool m_animation = true;
    bool m_averaging = false;
    QPointF m_position;
    QPointF m_downPointer;
    QPointF m_downPosition;
    QPointF m_velocity;
    qint64 m_lastTick = 0;
    std::deque<Sample> m_samples;
};
