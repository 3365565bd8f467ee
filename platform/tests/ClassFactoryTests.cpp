// Class factories: objects hold the module while they live, and aggregated objects delegate to the outer.
#include "platform/com/ClassFactory.h"
#include "platform/com/Module.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using ondrix::platform::ClassEntry;
using ondrix::platform::ComModule;
using ondrix::platform::ComObject;
using ondrix::platform::ComPtr;
using ondrix::platform::CreateComInstance;
using ondrix::platform::GuardedCall;
using ondrix::platform::GuidLiteral;
using ondrix::platform::ModuleLockCount;

namespace {

constexpr IID IID_IWidget = GuidLiteral("0B3C6A40-7E21-4C55-9D61-1F2E3A4B5C6D");
constexpr IID IID_IGadget = GuidLiteral("1C4D7B51-8F32-4D66-AE72-203F4B5C6D7E");
constexpr CLSID CLSID_Widget = GuidLiteral("2D5E8C62-9043-4E77-BF83-31405C6D7E8F");
// No class table here has a row for this id, so asking a module for it must be refused.
constexpr CLSID CLSID_Other = GuidLiteral("3E6F9D73-A154-4F88-C094-42516D7E8F90");

struct IWidget : IUnknown {
    static constexpr IID Iid = IID_IWidget;
    virtual int Value() = 0;

protected:
    // Protected and non-virtual: code holding an interface pointer cannot delete through it and
    // has to call Release.
    ~IWidget() = default;
};

struct IGadget : IUnknown {
    static constexpr IID Iid = IID_IGadget;
    virtual int Twice() = 0;

protected:
    ~IGadget() = default;
};

// Widgets alive now: the constructor adds one, the destructor takes one off. Tests compare it with
// absolute values, so each must release its widgets before it ends. A plain int is enough because
// widgets are created only on the test's own thread.
int g_widgets = 0;

// Two interfaces on one object, with different return values (7 and 14), so a call landing on the
// wrong interface shows.
class Widget : public ComObject<IWidget, IGadget> {
public:
    Widget() { ++g_widgets; }
    ~Widget() override { --g_widgets; }
    int Value() override { return 7; }
    int Twice() override { return 14; }
};

// An outer object that aggregates a Widget and hands out its interfaces as its own.
class Outer final : public ComObject<IUnknown> {
public:
    // Passes this object's identity as the outer one and asks for IUnknown, the only interface an
    // aggregated object may be created with. Must succeed before IWidget or IGadget is queried,
    // since QueryInterface then goes through m_inner.
    HRESULT Aggregate() {
        return CreateComInstance<Widget>(Identity(), IID_IUnknown, reinterpret_cast<void**>(&m_inner));
    }
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_IWidget || iid == IID_IGadget) {
            return m_inner->QueryInterface(iid, object);
        }
        return ComObject::QueryInterface(iid, object);
    }
    // Reads the count by raising and lowering it: at 2 it goes to 3 and returns 2. The caller must
    // hold a reference, or Release would destroy the object.
    uint32_t References() {
        AddRef();
        return Release();
    }
    IUnknown* Inner() { return m_inner.Get(); }

private:
    // The inner object's own IUnknown, not the outer identity. Holding it keeps the widget alive
    // until the outer object is destroyed.
    ComPtr<IUnknown> m_inner;
};

const ClassEntry kTable[] = {{CLSID_Widget, &CreateComInstance<Widget>}};

} // namespace

TEST(ClassFactory, PlainObjectHoldsTheModuleWhileItLives) {
    uint32_t before = ModuleLockCount();
    {
        ComPtr<IWidget> widget;
        ASSERT_EQ(CreateComInstance<Widget>(nullptr, IID_IWidget, reinterpret_cast<void**>(&widget)), S_OK);
        EXPECT_EQ(widget->Value(), 7);
        EXPECT_EQ(ModuleLockCount(), before + 1);
        ComPtr<IGadget> gadget = widget.As<IGadget>();
        ASSERT_TRUE(gadget);
        EXPECT_EQ(gadget->Twice(), 14);
    }
    EXPECT_EQ(ModuleLockCount(), before);
    EXPECT_EQ(g_widgets, 0);
}

TEST(ClassFactory, UnknownInterfaceGivesNoObjectAndLeaksNothing) {
    // Starts as a non-null junk value, so the null check below proves that the failing call
    // cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateComInstance<Widget>(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_widgets, 0);
}

TEST(ClassFactory, AggregatedObjectDelegatesToTheOuterObject) {
    ComPtr<Outer> outer(new Outer);
    ASSERT_EQ(outer->Aggregate(), S_OK);
    EXPECT_EQ(g_widgets, 1);
    // Taken after aggregation as the baseline; the checks below compare against it and not against
    // a fixed number.
    uint32_t outerRefs = outer->References();

    // Interfaces reached through the outer object count on the outer object.
    ComPtr<IWidget> widget = ComPtr<IUnknown>(outer.Get()).As<IWidget>();
    ASSERT_TRUE(widget);
    // The temporary pointer used for the query is already gone, so the one extra reference is the
    // one `widget` holds.
    EXPECT_EQ(outer->References(), outerRefs + 1);
    // Every interface of the inner object answers with the outer object's identity.
    ComPtr<IUnknown> identity = widget.As<IUnknown>();
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer.Get()));
    // The inner IUnknown is its own, distinct from the outer identity.
    ComPtr<IUnknown> inner = ComPtr<IUnknown>(outer->Inner()).As<IUnknown>();
    EXPECT_EQ(inner.Get(), outer->Inner());
    EXPECT_NE(inner.Get(), identity.Get());
    identity = nullptr;
    inner = nullptr;
    widget = nullptr;
    EXPECT_EQ(outer->References(), outerRefs);
    // The last reference to the outer object goes here, and its m_inner takes the widget with it.
    outer = nullptr;
    EXPECT_EQ(g_widgets, 0);
}

TEST(ClassFactory, AggregationAsksForIUnknownOnly) {
    ComPtr<Outer> outer(new Outer);
    void* object = reinterpret_cast<void*>(1);
    // With an outer object, any interface but IUnknown is refused: the outer object needs the
    // inner's own IUnknown to control its lifetime.
    EXPECT_EQ(CreateComInstance<Widget>(outer.Get(), IID_IWidget, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_widgets, 0);
}

TEST(ComModule, ClassTableAnswersItsClassesOnly) {
    ComModule module(kTable);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.GetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    ComPtr<IWidget> widget;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWidget, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(widget->Value(), 7);

    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.GetClassObject(CLSID_Other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // The class is known but its factory has no IWidget, hence a different error from the unknown
    // class above.
    EXPECT_EQ(module.GetClassObject(CLSID_Widget, IID_IWidget, &object), E_NOINTERFACE);
    EXPECT_EQ(module.GetClassObject(CLSID_Widget, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(ComModule, ThreadsAskingAtOnceGetTheSameFactory) {
    ComModule module(kTable);
    constexpr int kThreads = 8;
    // Sized up front and never resized, so each thread can write its own slot without a lock.
    std::vector<IClassFactory*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ComPtr<IClassFactory> factory;
            if (module.GetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&factory)) ==
                S_OK) {
                // The address outlives the local reference and is only compared, never
                // dereferenced.
                seen[i] = factory.Get();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<IClassFactory*> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), 1u);
    // A failed call leaves null in its slot, so one distinct value that is not null means all
    // eight calls succeeded.
    EXPECT_NE(*distinct.begin(), nullptr);
}

TEST(ComModule, CanUnloadOnlyWithoutObjectsAndLocks) {
    ComModule module(kTable);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.GetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // The factory is still held here: a reference to it alone does not keep the module loaded.
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
    factory->LockServer(TRUE);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    {
        ComPtr<IWidget> widget;
        factory->CreateInstance(nullptr, IID_IWidget, reinterpret_cast<void**>(&widget));
        EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST(GuardedCall, NoExceptionLeaves) {
    EXPECT_EQ(GuardedCall([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_EQ(GuardedCall([]() -> HRESULT { throw std::runtime_error("x"); }), E_UNEXPECTED);
    // An int is not a std::exception, so this needs a handler for every type.
    EXPECT_EQ(GuardedCall([]() -> HRESULT { throw 42; }), E_UNEXPECTED);
    // A returned result passes unchanged, even a success code other than S_OK.
    EXPECT_EQ(GuardedCall([]() -> HRESULT { return S_FALSE; }), S_FALSE);
}
