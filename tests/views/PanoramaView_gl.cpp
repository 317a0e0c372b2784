// The panorama viewer drawn by GL on a virtual X server (support/run-gl.sh).
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

namespace {

bool haveGl()
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.create();
    return context.makeCurrent(&surface);
}

} // namespace

TEST(PanoramaGl, ContextIsAvailable)
{
    if (!haveGl())
        GTEST_SKIP() << "no OpenGL context on this display";
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    EXPECT_NE(renderer, nullptr);
}
