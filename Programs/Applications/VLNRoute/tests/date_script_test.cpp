// The route pages' date rules (pages/RouteDate.js) in the script engine, at fixed "now"s: the
// departure range of one year, the calendar of the day choice, the start time text, and the
// departure shown for a search without start time, across day, month and year ends.
#include <jsc/jsc.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

class RouteDateScript : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(VLN_ROUTE_PAGES "/RouteDate.js", std::ios::binary);
        const std::string code((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(code.empty());
        ctx_ = jsc_context_new();
        Eval(code);
    }
    void TearDown() override {
        if (ctx_) g_object_unref(ctx_);
    }
    // The script's answer as text; an exception fails the test.
    std::string Eval(const std::string& code) {
        JSCValue* v = jsc_context_evaluate(ctx_, code.c_str(), static_cast<gssize>(code.size()));
        if (JSCException* e = jsc_context_get_exception(ctx_)) {
            ADD_FAILURE() << code << ": " << jsc_exception_get_message(e);
            jsc_context_clear_exception(ctx_);
        }
        char* s = jsc_value_to_string(v);
        std::string out = s ? s : "";
        g_free(s);
        g_object_unref(v);
        return out;
    }
    JSCContext* ctx_ = nullptr;
};

TEST_F(RouteDateScript, DepartureWithinOneYearOfNow) {
    struct Case {
        const char* now;  // new Date(...) arguments
        const char* start;
        int expected;
    } cases[] = {
        {"2009, 2, 5, 12, 0, 30", "", 0},
        {"2009, 2, 5, 12, 0, 30", "20090305,1200", 0},    // the current minute
        {"2009, 2, 5, 12, 0, 30", "20090305,1159", -2},   // before now
        {"2009, 2, 5, 12, 0, 30", "20100305,1159", 0},    // a minute before one year ahead
        {"2009, 2, 5, 12, 0, 30", "20100305,1201", -2},   // a minute after
        {"2008, 1, 29, 10, 0, 0", "20090301,1000", 0},    // 29 February: next year's 1 March
        {"2008, 1, 29, 10, 0, 0", "20090301,1001", -2},
        {"2009, 11, 31, 23, 58, 0", "20100101,0000", 0},  // over the year's end
        {"2009, 2, 5, 12, 0, 0", "20090230,1000", -1},    // no such day
        {"2009, 2, 5, 12, 0, 0", "20090305,2400", -1},
        {"2009, 2, 5, 12, 0, 0", "2009035,1200", -1},
    };
    for (const Case& c : cases) {
        const std::string code = std::string("Route_CheckDeparture(\"") + c.start + "\", new Date(" + c.now + "))";
        EXPECT_EQ(Eval(code), std::to_string(c.expected)) << code;
    }
}

TEST_F(RouteDateScript, CalendarStartTimeTextAndDefaultDeparture) {
    struct Days {
        int year, month, days;
    } days[] = {{2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29},
                {2023, 4, 30}, {2023, 6, 30}, {2023, 9, 30}, {2023, 11, 30}, {2023, 12, 31}, {2023, 1, 31}};
    for (const Days& d : days) {
        EXPECT_EQ(Eval("Route_DaysInMonth(" + std::to_string(d.year) + ", " + std::to_string(d.month) + ")"),
                  std::to_string(d.days))
            << d.year << "/" << d.month;
    }
    EXPECT_EQ(Eval("Route_StartTimeOf(2009, 1, 1, 1, 1)"), "20090101,0101");
    EXPECT_EQ(Eval("Route_StartTimeOf(null, null, null, null, null)"), "");
    EXPECT_EQ(Eval("String(Route_StartTimeOf(2009, 1, null, 1, 1))"), "null");

    struct Shown {
        const char* now;
        const char* text;
    } shown[] = {
        {"2009, 11, 31, 23, 58, 0", "2010/01/01　00:00"},
        {"2009, 2, 5, 12, 1, 0", "2009/03/05　12:05"},
        {"2009, 2, 5, 12, 55, 10", "2009/03/05　12:55"},
        {"2009, 2, 5, 12, 56, 0", "2009/03/05　13:00"},
        {"2009, 1, 28, 23, 57, 0", "2009/03/01　00:00"},
    };
    for (const Shown& s : shown) {
        const std::string code = std::string("Route_DateText(Route_DefaultDeparture(new Date(") + s.now + ")))";
        EXPECT_EQ(Eval(code), s.text) << code;
    }
}

}  // namespace
