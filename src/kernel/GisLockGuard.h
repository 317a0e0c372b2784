#pragma once

// Holds an object's update lock (its Lock/Unlock pair: a layer's, a viewer's)
// for the life of the guard, and gives it back on every way out of the scope.
template <class T>
class TGIS_LockGuard {
public:
    explicit TGIS_LockGuard(T& object) : m_object(object) { m_object.Lock(); }
    ~TGIS_LockGuard() { m_object.Unlock(); }
    TGIS_LockGuard(const TGIS_LockGuard&) = delete;
    TGIS_LockGuard& operator=(const TGIS_LockGuard&) = delete;

private:
    T& m_object;
};
