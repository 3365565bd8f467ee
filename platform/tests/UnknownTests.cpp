// IUnknown objects: QueryInterface finds listed and base interfaces, and reference counts hold.
#include "platform/com/Unknown.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using ondrix::platform::ComObject;
using ondrix::platform::ComPtr;
using ondrix::platform::GuidLiteral;

namespace {

// Exercises ComObject and ComPtr with a small set of interfaces: IPolygon derives from IShape,
// INamed stands beside it, and Triangle implements them while counting its live instances in
// g_alive. The tests move between interfaces with As and QueryInterface, then follow the reference
// count through copies, moves, adoption and threads. UnknownTest zeroes the counter before each
// test and expects zero afterwards, so every reference a test takes must be given back by its end.
struct IShape : IUnknown {
    static constexpr IID Iid = GuidLiteral("6A0B5E39-1B6C-4E55-8C37-0F8B7E4C2D11");
    virtual int Corners() = 0;

protected:
    // Protected, so code holding an IShape pointer cannot delete the object; it has to go through
    // Release.
    ~IShape() = default;
};

// Triangle lists IPolygon but not IShape. BaseInterface names the parent, and a query for IShape
// is expected to succeed as well.
struct IPolygon : IShape {
    static constexpr IID Iid = GuidLiteral("0B1C9D2E-7F65-4A3B-9E21-5C4D3B2A1908");
    using BaseInterface = IShape;
    virtual int Sides() = 0;

protected:
    ~IPolygon() = default;
};

struct INamed : IUnknown {
    static constexpr IID Iid = GuidLiteral("F3E2D1C0-B9A8-4765-8432-10FEDCBA9876");
    virtual const char* Name() = 0;

protected:
    ~INamed() = default;
};

// Triangle does not implement this one, so it serves for the queries that must fail.
struct IUnrelated : IUnknown {
    static constexpr IID Iid = GuidLiteral("12345678-9ABC-4DEF-8123-456789ABCDEF");
};

// A plain int is enough: Triangles are created and destroyed on the test's own thread, even in the
// threaded test.
int g_alive = 0;

class Triangle final : public ComObject<IPolygon, INamed> {
public:
    Triangle() { ++g_alive; }
    ~Triangle() override { --g_alive; }
    int Corners() override { return 3; }
    int Sides() override { return 3; }
    const char* Name() override { return "triangle"; }
};

class UnknownTest : public ::testing::Test {
protected:
    void SetUp() override { g_alive = 0; }
    // Runs after the test body, when its local pointers are gone. Above zero means a leak, below
    // zero a second destruction.
    void TearDown() override { EXPECT_EQ(g_alive, 0) << "an object leaked or was freed twice"; }
};

} // namespace

TEST_F(UnknownTest, QueryInterfaceFindsListedAndBaseInterfaces) {
    ComPtr<IPolygon> polygon = new Triangle;
    ComPtr<IShape> shape;
    ASSERT_EQ(polygon.As(shape), S_OK);
    EXPECT_EQ(shape->Corners(), 3);
    // Crosses from one interface branch to the other, although IShape and INamed share no parent
    // but IUnknown.
    auto named = shape.As<INamed>();
    ASSERT_TRUE(named);
    EXPECT_STREQ(named->Name(), "triangle");
    auto back = named.As<IPolygon>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Sides(), 3);

    ComPtr<IUnrelated> none;
    EXPECT_EQ(polygon.As(none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // Starts non-null, so the check proves that a failed query clears the pointer.
    void* raw = &raw;
    EXPECT_EQ(polygon->QueryInterface(IUnrelated::Iid, &raw), E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(polygon->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(UnknownTest, IUnknownIsTheSameFromEveryInterface) {
    ComPtr<IPolygon> polygon = new Triangle;
    auto named = polygon.As<INamed>();
    auto a = polygon.As<IUnknown>();
    auto b = named.As<IUnknown>();
    ASSERT_TRUE(a && b);
    // COM identity rule: two interface pointers belong to the same object exactly when their
    // IUnknown pointers are equal.
    EXPECT_EQ(a.Get(), b.Get());
    // The two interfaces are separate base subobjects with different addresses, so the equality
    // above does not come for free.
    EXPECT_NE(static_cast<void*>(named.Get()), static_cast<void*>(polygon.Get()));
}

TEST_F(UnknownTest, LastReleaseDestroysTheObject) {
    auto* raw = new Triangle;
    // A new object starts with a count of 0, so a raw pointer owns nothing until the first AddRef.
    EXPECT_EQ(raw->AddRef(), 1u);
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(g_alive, 1);
    {
        ComPtr<INamed> named;
        named.Attach(raw); // adopts the remaining reference
        ComPtr<INamed> copy = named;
        // Moving hands over the reference and empties `copy`. `named` and `moved` then hold one
        // each, and the second release destroys the object.
        ComPtr<INamed> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(g_alive, 1);
    }
    EXPECT_EQ(g_alive, 0);
}

TEST_F(UnknownTest, OutParametersAttachDetachAndCopyTo) {
    ComPtr<IPolygon> polygon = new Triangle;
    ComPtr<INamed> named;
    ASSERT_EQ(polygon->QueryInterface(INamed::Iid, reinterpret_cast<void**>(&named)), S_OK);
    // Using the address again drops the reference held.
    ASSERT_EQ(polygon->QueryInterface(INamed::Iid, reinterpret_cast<void**>(&named)), S_OK);

    IPolygon* copied = nullptr;
    // CopyTo adds a reference for the raw pointer, which the caller must give back.
    ASSERT_EQ(polygon.CopyTo(&copied), S_OK);
    polygon.Reset();
    named.Reset();
    EXPECT_EQ(g_alive, 1); // `copied` still owns one
    ComPtr<IPolygon> adopted;
    adopted.Attach(copied);
    // Detach gives up ownership without releasing, so the explicit Release below drops the last
    // reference and returns 0.
    IPolygon* detached = adopted.Detach();
    EXPECT_FALSE(adopted);
    EXPECT_EQ(detached->Release(), 0u);
}

TEST_F(UnknownTest, ConcurrentReferenceCounting) {
    ComPtr<IPolygon> polygon = new Triangle;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Each of the 160000 rounds takes and drops at least two references. A lost update
                // would destroy the object early or leave the count off.
                ComPtr<IPolygon> copy = polygon;
                auto named = copy.As<INamed>();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(g_alive, 1);
    // The joined threads must have left just the reference of `polygon`, so one more makes 2.
    EXPECT_EQ(polygon->AddRef(), 2u);
    EXPECT_EQ(polygon->Release(), 1u);
}
