// The NGX binding against the fake NGX core and runtime built beside the tests.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "overlay/engine.hpp"
#include "overlay/ngx_binding.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::overlay;
using namespace kestrel::test;

namespace {

// Made-up addresses that serve only as recognisable values. They come back in the logs, for
// example kIn as 0x100 in parameter lines and as decimal 256 in the slot test, and must not be
// dereferenced.
auto* const kDevice = reinterpret_cast<ID3D12Device*>(0xD3D12);
auto* const kList = reinterpret_cast<ID3D12GraphicsCommandList*>(0xC0FFEE);
auto* const kIn = reinterpret_cast<ID3D12Resource*>(0x100);
auto* const kOut = reinterpret_cast<ID3D12Resource*>(0x200);
auto* const kMvec = reinterpret_cast<ID3D12Resource*>(0x300);
auto* const kDepth = reinterpret_cast<ID3D12Resource*>(0x400);

std::u16string u16(const fs::path& p) {
    auto s = p.u16string();
    return s;
}

// One fake setup for each test or table row, with its own folder and log. Members are initialised
// in the order they are declared, so dir must stay ahead of log and data, and fakes ahead of
// core_folder and runtime.
struct FakeNgx {
    TempDir dir;
    ScopedEnv log{"KESTREL_FAKE_NGX_LOG", platform::path_text(dir / "ngx.log")};
    // Empty until fail() is called, so by default no entry is told to fail.
    std::optional<ScopedEnv> fail_entry, fail_code;
    fs::path fakes = exe_dir() / "fake_ngx";
    std::u16string core_folder = u16(fakes);
    std::u16string runtime = u16(fakes / "nvngx_dlssnr.dll");
    std::u16string data = u16(dir / "ngx data");

    // The code is hexadecimal text without a prefix. This may be called before or after bind();
    // calling it again replaces the earlier choice.
    void fail(const char* entry, const char* code = "BAD00001") {
        fail_entry.emplace("KESTREL_FAKE_NGX_FAIL", entry);
        fail_code.emplace("KESTREL_FAKE_NGX_RESULT", code);
    }
    // The lambda holds its own copy of the folder, so the binding does not point back into this
    // object for it.
    NgxBinding binding() {
        return NgxBinding([folder = core_folder] { return std::optional<std::u16string>(folder); });
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::error_code ec;
        // A log that does not exist counts as empty, which is the case when no fake was called
        // since the start or the last clear(). The error code overload keeps the check from
        // throwing.
        if (!fs::exists(dir / "ngx.log", ec)) return out;
        std::istringstream in(read_text(dir / "ngx.log"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Calls only, parameters left out.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (auto& l : lines())
            if (!l.starts_with("param|")) out.push_back(l);
        return out;
    }
    std::string data_text() const { return platform::path_text(dir / "ngx data"); }
    void clear() { fs::remove(dir / "ngx.log"); }
};

// Fields are counted from 0, so field 1 of "runtime|Shutdown1|0xd3d12" is "Shutdown1". For the
// last field the second find returns npos and substr stops at the end of the line. The index must
// exist: past the last bar npos + 1 becomes 0 and the search starts over.
std::string field(const std::string& line, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = line.find('|', start) + 1;
    return line.substr(start, line.find('|', start) - start);
}

// An empty result means that bind() succeeded. Only EngineError is turned into text; another
// exception leaves the function and fails the test.
std::string bind_error(NgxBinding& b, FakeNgx& f) {
    try {
        b.bind(f.runtime, f.data, kDevice);
    } catch (const EngineError& e) {
        return e.what();
    }
    return "";
}

// The vendor's parameter object, built by the Microsoft compiler, keeps its setters in these slots
// (overloads grouped, in reverse order of declaration). Each typed setter must call its own slot
// with the value intact; a table laid out by declaration order would swap resources and floats.
std::string g_slot_hit;

// The overload chosen by the compiler puts its type in front, so a value that arrived through a
// setter of another type shows even if the number is the same. Pointers are printed in decimal.
std::string text_of(const void* v) { return "ptr " + std::to_string(reinterpret_cast<std::uintptr_t>(v)); }
std::string text_of(int v) { return "i32 " + std::to_string(v); }
std::string text_of(unsigned int v) { return "u32 " + std::to_string(v); }
std::string text_of(unsigned long long v) { return "u64 " + std::to_string(v); }
std::string text_of(double v) { return "f64 " + std::to_string(v); }
std::string text_of(float v) { return "f32 " + std::to_string(v); }

// Every slot gets its own instance with the number built in, so the recorded text proves which
// table entry was called. The calling convention has to be the one the table's function pointers
// use.
template <int Slot, class T>
void KESTREL_NGX_CALL slot_recorder(ngx::Parameter*, const char* name, T value) {
    g_slot_hit = "slot " + std::to_string(Slot) + " " + name + " " + text_of(value);
}

TEST(NgxParameter, EverySetterCallsTheVendorsSlot) {
    using Any = void (*)();
    // The table is first built as plain function pointers by position, independent of the member
    // names in ParameterTable. A member in the wrong place would then call the wrong recorder.
    std::array<Any, 8> slots{};
    slots[0] = reinterpret_cast<Any>(&slot_recorder<0, void*>);
    slots[1] = reinterpret_cast<Any>(&slot_recorder<1, ID3D12Resource*>);
    slots[2] = reinterpret_cast<Any>(&slot_recorder<2, ID3D11Resource*>);
    slots[3] = reinterpret_cast<Any>(&slot_recorder<3, int>);
    slots[4] = reinterpret_cast<Any>(&slot_recorder<4, unsigned int>);
    slots[5] = reinterpret_cast<Any>(&slot_recorder<5, double>);
    slots[6] = reinterpret_cast<Any>(&slot_recorder<6, float>);
    slots[7] = reinterpret_cast<Any>(&slot_recorder<7, unsigned long long>);
    ngx::ParameterTable table;
    // The copy below fills the whole table only if it consists of exactly eight pointers with no
    // padding or extra members.
    static_assert(sizeof table == sizeof slots);
    std::memcpy(&table, slots.data(), sizeof table);
    // The object holds a pointer to the table, as a C++ object with virtual functions does, so
    // set() finds its function through it.
    ngx::Parameter object{&table};

    // The type of the argument alone selects the slot: -3 is an int and goes to 3, 960u is
    // unsigned and goes to 4, 0.5f goes to 6.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { ngx::set(&object, "DLSSNR.Color", kIn); }, "slot 1 DLSSNR.Color ptr 256"},
        {[&] { ngx::set(&object, "DLSSNR.Reset", -3); }, "slot 3 DLSSNR.Reset i32 -3"},
        {[&] { ngx::set(&object, "DLSSNR.Width", 960u); }, "slot 4 DLSSNR.Width u32 960"},
        {[&] { ngx::set(&object, "DLSSNR.Intensity", 0.5f); }, "slot 6 DLSSNR.Intensity f32 0.500000"},
    };
    for (const auto& [call, hit] : cases) {
        // Without this, a setter that called nothing could be judged by the text of the case
        // before.
        g_slot_hit.clear();
        call();
        EXPECT_EQ(g_slot_hit, hit);
    }

    // The slots the engine does not call are still where the vendor's modules, and the fake
    // modules of these tests, expect them.
    const std::pair<std::size_t, std::size_t> offsets[] = {
        {offsetof(ngx::ParameterTable, set_pointer), 0},        {offsetof(ngx::ParameterTable, set_d3d12_resource), 1},
        {offsetof(ngx::ParameterTable, set_d3d11_resource), 2}, {offsetof(ngx::ParameterTable, set_i32), 3},
        {offsetof(ngx::ParameterTable, set_u32), 4},            {offsetof(ngx::ParameterTable, set_f64), 5},
        {offsetof(ngx::ParameterTable, set_f32), 6},            {offsetof(ngx::ParameterTable, set_u64), 7},
    };
    // Slot number times pointer size gives the byte offset; with 8-byte pointers set_u64 must be
    // at 7 * 8 = 56.
    for (const auto& [offset, slot] : offsets) EXPECT_EQ(offset, slot * sizeof(void*));
}

// Start-up goes from the core to the runtime and the shutdown runs backwards: first the runtime,
// then the parameter object, then the core that supplied it.
TEST(NgxBinding, BindsInitialisesAndShutsDownInOrder) {
    FakeNgx f;
    {
        NgxBinding b = f.binding();
        b.bind(f.runtime, f.data, kDevice);
    }  // shutdown with the binding
    auto calls = f.calls();
    // This has to stop the test on a mismatch, because the lines below index up to calls[8].
    ASSERT_EQ(calls.size(), 9u);
    // The address of the parameter object differs between runs. It is taken from the call that
    // returned it, and the later calls must carry the same one.
    std::string params = field(calls[1], 2);
    EXPECT_EQ(calls[0], std::string("core|Init_ProjectID|") + kNgxProjectId + "|0|1.0.0|" + f.data_text() +
                            "|0xd3d12|0x15|info-zero");
    EXPECT_EQ(calls[1], "core|GetCapabilityParameters|" + params);
    EXPECT_EQ(calls[2], "runtime|GetAPIVersion");
    EXPECT_EQ(calls[3], "runtime|GetApplicationId");
    EXPECT_EQ(calls[4], "runtime|Init_Ext|0x1122334455667788|" + f.data_text() + "|0xd3d12|0x14|" + params);
    EXPECT_EQ(calls[5], "runtime|PopulateParameters_Impl|" + params);
    EXPECT_EQ(calls[6], "runtime|Shutdown1|0xd3d12");
    EXPECT_EQ(calls[7], "core|DestroyParameters|" + params);
    EXPECT_EQ(calls[8], "core|Shutdown1|0xd3d12|0");
    EXPECT_EQ(std::string(kNgxProjectId).size(), 36u);
}

TEST(NgxBinding, FailedStepsNameThemselvesAndUndoOnlyWhatWasDone) {
    struct Case {
        const char* entry;
        const char* code;
        std::string message;
        std::vector<std::string> shutdown;  // calls after the failing one
    };
    // BAD00001 up to BADFFFFF are failures here, while BAC00001 and 0 pass. A step that failed is
    // not undone itself: after a failed Init_Ext there is no runtime Shutdown1, but after a failed
    // PopulateParameters_Impl there is, since the runtime was already initialised. The lower-case
    // code shows that messages print upper-case digits.
    const Case cases[] = {
        {"Init_ProjectID", "BAD00001", "NGX Core Init failed (NGX 0xBAD00001)", {}},
        {"GetCapabilityParameters", "bad0000a", "NGX GetCapabilityParameters failed (NGX 0xBAD0000A)",
         {"core|Shutdown1"}},
        {"Init_Ext", "BADFFFFF", "DLSS 5 Runtime Init failed (NGX 0xBADFFFFF)",
         {"core|DestroyParameters", "core|Shutdown1"}},
        {"PopulateParameters_Impl", "BAD00002", "DLSS 5 PopulateParameters failed (NGX 0xBAD00002)",
         {"runtime|Shutdown1", "core|DestroyParameters", "core|Shutdown1"}},
        // Not a failure by the test: any other value is accepted.
        {"Init_ProjectID", "BAC00001", "", {}},
        {"Init_Ext", "00000000", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + c.code);
        FakeNgx f;
        f.fail(c.entry, c.code);
        NgxBinding b = f.binding();
        EXPECT_EQ(bind_error(b, f), c.message);
        if (!c.message.empty()) {
            // Calls made up to here belong to bind(). If bind() cleaned up by itself, those calls
            // would fall before this mark and the comparison would fail; the undoing is left to
            // shutdown().
            auto before = f.calls().size();
            b.shutdown();
            auto calls = f.calls();
            std::vector<std::string> after;
            // Only module and entry are kept, as the remaining fields hold addresses that change
            // from run to run.
            for (std::size_t i = before; i < calls.size(); ++i) after.push_back(field(calls[i], 0) + "|" + field(calls[i], 1));
            EXPECT_EQ(after, c.shutdown);
            b.shutdown();  // nothing more
            EXPECT_EQ(f.calls().size(), calls.size());
        }
    }
}

TEST(NgxBinding, MissingModulesAndExports) {
    FakeNgx f;
    // A file that exists but cannot be loaded must give the same message as a file that is not
    // there.
    write_text(f.dir / "not_a_module.dll", "MZ but not really");
    struct Case {
        std::optional<std::u16string> core_folder;
        std::u16string runtime;
        std::string message;
        bool core_initialised;
    };
    // The core's exports are checked before it is initialised, so no_destroy leaves nothing to
    // undo. The runtime is loaded only afterwards, and its three failures must therefore release
    // the core's parameters.
    const Case cases[] = {
        {std::nullopt, f.runtime, "NVIDIA NGX Core not found. Update your GeForce driver.", false},
        {u16(f.dir.path()), f.runtime, "Failed loading NVIDIA _nvngx.dll.", false},
        {u16(f.fakes / "no_destroy"), f.runtime, "_nvngx.dll missing export NVSDK_NGX_D3D12_DestroyParameters", false},
        {f.core_folder, u16(f.dir / "not_a_module.dll"), "Failed loading DLSS 5 runtime (nvngx_dlssnr.dll).", true},
        {f.core_folder, u16(f.dir / "missing.dll"), "Failed loading DLSS 5 runtime (nvngx_dlssnr.dll).", true},
        {f.core_folder, u16(f.fakes / "no_appid" / "nvngx_dlssnr.dll"),
         "nvngx_dlssnr.dll missing export NVSDK_NGX_GetApplicationId", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        f.clear();
        {
            // The binding lives in an inner scope so that its destructor has already logged the
            // cleanup when the calls are read below.
            NgxBinding b([folder = c.core_folder] { return folder; });
            try {
                b.bind(c.runtime, f.data, kDevice);
                // Reached only when bind() did not throw, which is wrong for every row.
                ADD_FAILURE() << "bound";
            } catch (const EngineError& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        auto calls = f.calls();
        // The parameter object exists only after the core was initialised, so its destruction in
        // the log shows both that the core was started and that it was undone.
        bool destroyed = std::find_if(calls.begin(), calls.end(), [](const std::string& l) {
                             return l.starts_with("core|DestroyParameters");
                         }) != calls.end();
        EXPECT_EQ(destroyed, c.core_initialised);
    }
}

TEST(NgxBinding, EvaluateSetsEveryParameterAndResetsOnlyNewFeatures) {
    FakeNgx f;
    NgxBinding b = f.binding();
    b.bind(f.runtime, f.data, kDevice);
    // Call 1 of a bind is GetCapabilityParameters, and its field 2 is the address of the parameter
    // object.
    std::string params = field(f.calls()[1], 2);
    f.clear();

    KestrelDlss5Config config = dlss5_abi::kBuiltInConfig;
    NgxBinding::PassInput in{kList, 0, kIn, kOut, 960, 540, kMvec, kDepth};
    b.evaluate(in, config);
    auto lines = f.lines();
    // The first evaluation of a pass also creates its feature. Everything up to the first Reset
    // must be set before CreateFeature; the second Reset and the look values follow before
    // EvaluateFeature. All four subrects start at 0 and span the full 960x540.
    const std::vector<std::string> expected{
        "param|DLSSNR.Color|d3d12|0x100",
        "param|DLSSNR.Output|d3d12|0x200",
        "param|DLSSNR.ColorSubrectBaseX|u32|0",
        "param|DLSSNR.ColorSubrectBaseY|u32|0",
        "param|DLSSNR.ColorSubrectWidth|u32|960",
        "param|DLSSNR.ColorSubrectHeight|u32|540",
        "param|DLSSNR.OutputSubrectBaseX|u32|0",
        "param|DLSSNR.OutputSubrectBaseY|u32|0",
        "param|DLSSNR.OutputSubrectWidth|u32|960",
        "param|DLSSNR.OutputSubrectHeight|u32|540",
        "param|DLSSNR.MVec|d3d12|0x300",
        "param|DLSSNR.Depth|d3d12|0x400",
        "param|DLSSNR.MVecSubrectBaseX|u32|0",
        "param|DLSSNR.MVecSubrectBaseY|u32|0",
        "param|DLSSNR.MVecSubrectWidth|u32|960",
        "param|DLSSNR.MVecSubrectHeight|u32|540",
        "param|DLSSNR.DepthSubrectBaseX|u32|0",
        "param|DLSSNR.DepthSubrectBaseY|u32|0",
        "param|DLSSNR.DepthSubrectWidth|u32|960",
        "param|DLSSNR.DepthSubrectHeight|u32|540",
        "param|DLSSNR.MVecScaleX|f32|1",
        "param|DLSSNR.MVecScaleY|f32|1",
        "param|DLSSNR.DepthInverted|i32|1",
        "param|DLSSNR.Width|u32|960",
        "param|DLSSNR.Height|u32|540",
        "param|DLSSNR.ScalingRatio|f32|1",
        "param|DLSSNR.Enabled|i32|1",
        "param|CreationNodeMask|u32|1",
        "param|VisibilityNodeMask|u32|1",
        "param|DLSSNR.Reset|i32|1",
        "runtime|CreateFeature|0xc0ffee|18|" + params + "|0x1000",
        "param|DLSSNR.Reset|i32|1",
        "param|DLSSNR.Style|i32|0",
        "param|DLSSNR.Intensity|f32|0.85",
        "param|DLSSNR.LocalToneStrength|f32|1",
        "param|DLSSNR.LocalStructureStrength|f32|1",
        "param|DLSSNR.SkinStructureStrength|f32|1",
        "param|DLSSNR.UseAutoMask|i32|1",
        "runtime|EvaluateFeature|0xc0ffee|0x1000|" + params + "|0x0",
    };
    EXPECT_EQ(lines, expected);

    // Three passes: the first frame creates the other two, all evaluated with a reset; the next
    // frame creates nothing and resets nothing.
    f.clear();
    // Pass 0 already has its feature from the evaluation above, so only 1 and 2 are created here.
    for (std::size_t p = 1; p < 3; ++p) b.evaluate({kList, p, kIn, kOut, 960, 540, kMvec, kDepth}, config);
    // Until this call a feature goes on being evaluated with Reset 1, so it belongs after the last
    // pass of a frame and not between passes.
    b.clear_reset_flags();
    for (std::size_t p = 0; p < 3; ++p) b.evaluate({kList, p, kIn, kOut, 960, 540, kMvec, kDepth}, config);
    std::vector<std::string> creates, resets, evaluated;
    for (auto& l : f.lines()) {
        // The feature handle is field 5 of a create line but field 3 of an evaluate line. For a
        // Reset parameter, field 3 is the value.
        if (l.starts_with("runtime|CreateFeature")) creates.push_back(field(l, 5));
        if (l.starts_with("runtime|EvaluateFeature")) evaluated.push_back(field(l, 3));
        if (l.starts_with("param|DLSSNR.Reset")) resets.push_back(field(l, 3));
    }
    EXPECT_EQ(creates, (std::vector<std::string>{"0x1010", "0x1020"}));
    // Creation sets Reset 1 and the pass sets it again.
    EXPECT_EQ(resets, (std::vector<std::string>{"1", "1", "1", "1", "0", "0", "0"}));
    EXPECT_EQ(evaluated, (std::vector<std::string>{"0x1010", "0x1020", "0x1000", "0x1010", "0x1020"}));
    EXPECT_EQ(b.feature_count(), 3u);

    // Dropping to one pass releases the last ones; a size change releases all.
    f.clear();
    // Features are released from the highest pass down, so 0x1020 goes before 0x1010 and pass 0
    // keeps its feature.
    b.release_last_feature();
    b.release_last_feature();
    EXPECT_EQ(b.feature_count(), 1u);
    b.release_all_features();
    EXPECT_EQ(b.feature_count(), 0u);
    EXPECT_EQ(f.calls(), (std::vector<std::string>{"runtime|ReleaseFeature|0x1020", "runtime|ReleaseFeature|0x1010",
                                                   "runtime|ReleaseFeature|0x1000"}));
}

TEST(NgxBinding, LookIsClampedWhereItIsUsed) {
    FakeNgx f;
    NgxBinding b = f.binding();
    b.bind(f.runtime, f.data, kDevice);
    struct Case {
        KestrelDlss5Config config;
        std::vector<std::string> look;  // Style, Intensity, LocalTone, LocalStructure, SkinStructure, UseAutoMask
    };
    // Style is held to 0 to 2, Intensity to 0 to 1 and the three strengths to 0 to 2, so 7 becomes
    // 2 and -0.2 becomes 0. UseAutoMask turns anything but 0 into 1, including -5. The third row
    // shows that values within range pass unchanged.
    const Case cases[] = {
        {{7, 1.5f, -0.2f, 3.0f, 0.5f, 2, 1, 0.5f}, {"2", "1", "0", "2", "0.5", "1"}},
        {{-1, -1.0f, 2.0f, 0.0f, 2.5f, 0, 1, 0.5f}, {"0", "0", "2", "0", "2", "0"}},
        {{1, 0.25f, 1.25f, 1.75f, 0.0f, -5, 1, 0.5f}, {"1", "0.25", "1.25", "1.75", "0", "1"}},
    };
    for (const auto& c : cases) {
        f.clear();
        b.evaluate({kList, 0, kIn, kOut, 64, 64, kMvec, kDepth}, c.config);
        std::vector<std::string> look;
        for (auto& l : f.lines()) {
            std::string name = field(l, 1);
            // Matches are collected in log order, so the comparison also fixes the order in which
            // the look is set.
            if (name == "DLSSNR.Style" || name == "DLSSNR.Intensity" || name == "DLSSNR.LocalToneStrength" ||
                name == "DLSSNR.LocalStructureStrength" || name == "DLSSNR.SkinStructureStrength" ||
                name == "DLSSNR.UseAutoMask")
                look.push_back(field(l, 3));
        }
        EXPECT_EQ(look, c.look);
    }
}

TEST(NgxBinding, CreateAndEvaluateFailuresAreReported) {
    const std::pair<const char*, const char*> cases[] = {
        {"CreateFeature", "DLSS 5 CreateFeature failed (NGX 0xBAD00001)"},
        {"EvaluateFeature", "DLSS 5 Evaluate failed (NGX 0xBAD00001)"},
    };
    for (const auto& [entry, message] : cases) {
        FakeNgx f;
        NgxBinding b = f.binding();
        b.bind(f.runtime, f.data, kDevice);
        // Set after bind(), so that the binding is complete and the error can only come from
        // evaluate().
        f.fail(entry);
        try {
            // A new binding has no features, so this one call goes through both CreateFeature and
            // EvaluateFeature. The message must name the one that failed.
            b.evaluate({kList, 0, kIn, kOut, 64, 64, kMvec, kDepth}, dlss5_abi::kBuiltInConfig);
            ADD_FAILURE() << entry;
        } catch (const EngineError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

}  // namespace
