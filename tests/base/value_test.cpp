/*
 * Pins down how the variant type Value converts, prints, compares, copies and moves for each kind
 * it can hold. Most tests are tables: a local Case struct lists inputs with expected results, and
 * one loop checks each row. Where rows carry a label, it is streamed into the assertion so that a
 * failure names its row. The last two tests instead follow a few values through assignment, copy,
 * move and clear, where the order of statements matters.
 */
#include "base/Value.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

using korrin::Value;
using korrin::ValueMap;
using korrin::ValueMapIntKey;
using korrin::ValueVector;
using Type = korrin::Value::Type;

// Numbers narrow as C++ casts do: 300.7 is cut to 300, and its byte is 300 - 256 = 44, while int
// -2 is 0xFFFFFFFE and keeps the low byte 0xFE. Text is read up to the first character that does
// not fit, so "12abc" gives 12. As a bool, only the exact texts "false" and "0" are false here;
// "FALSE", "0.0" and the empty text are true. Containers convert to zero and false even when they
// hold elements.
TEST(Value, conversions_follow_the_stored_kind) {
    // The label does more than name the row: the loop compares it with two fixed texts to skip one
    // check each. Renaming such a row without changing the loop turns the skipped check back on.
    struct Case {
        const char* what;
        Value value;
        unsigned char asByte;
        int asInt;
        unsigned asUnsigned;
        double asDouble;
        bool asBool;
    } cases[] = {
        {"none", Value(), 0, 0, 0, 0.0, false},
        {"byte 200", Value(static_cast<unsigned char>(200)), 200, 200, 200, 200.0, true},
        {"int -2", Value(-2), 0xFE, -2, 0xFFFFFFFEu, -2.0, true},
        {"int 0", Value(0), 0, 0, 0, 0.0, false},
        {"unsigned max", Value(0xFFFFFFFFu), 0xFF, -1, 0xFFFFFFFFu, 4294967295.0, true},
        {"float 300.7", Value(300.7f), 44, 300, 300, static_cast<double>(300.7f), true},
        {"float -3.9", Value(-3.9f), 0xFD, -3, 0xFFFFFFFDu, static_cast<double>(-3.9f), true},
        {"double 2.5", Value(2.5), 2, 2, 2, 2.5, true},
        {"double NaN", Value(std::nan("")), 0, 0, 0, std::nan(""), true},
        {"bool true", Value(true), 1, 1, 1, 1.0, true},
        {"text 12abc", Value("12abc"), 12, 12, 12, 12.0, true},
        {"text -1", Value("-1"), 0xFF, -1, 4294967295u, -1.0, true},
        {"text 300", Value("300"), 44, 300, 300, 300.0, true},
        {"text false", Value("false"), 0, 0, 0, 0.0, false},
        {"text 0", Value("0"), 0, 0, 0, 0.0, false},
        {"text FALSE", Value("FALSE"), 0, 0, 0, 0.0, true},
        {"text 0.0", Value("0.0"), 0, 0, 0, 0.0, true},
        {"empty text", Value(""), 0, 0, 0, 0.0, true},
        {"text 9999999999", Value("9999999999"), 0xFF, -1, 4294967295u, 9999999999.0, true},
        {"vector", Value(ValueVector{Value(1)}), 0, 0, 0, 0.0, false},
        {"map", Value(ValueMap{{"a", Value(1)}}), 0, 0, 0, 0.0, false},
    };
    // For the two special rows just one conversion is skipped; their byte, double and bool results
    // are still compared.
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.asByte(), c.asByte) << c.what;
        if (std::string(c.what) != "text 9999999999") {  // atoi overflow has no defined result
            EXPECT_EQ(c.value.asInt(), c.asInt) << c.what;
        }
        if (std::string(c.what) != "float -3.9") {  // negative floats have no defined unsigned result
            EXPECT_EQ(c.value.asUnsignedInt(), c.asUnsigned) << c.what;
        }
        // NaN is unequal even to itself, so an equality check could not pass and the row needs its
        // own branch.
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(c.value.asDouble())) << c.what;
        } else {
            EXPECT_DOUBLE_EQ(c.value.asDouble(), c.asDouble) << c.what;
        }
        EXPECT_EQ(c.value.asBool(), c.asBool) << c.what;
    }
}

// Digits past the seventh after the point are cut off before parsing. In "1.23456789e5" the cut
// drops "89e5", so the result stays near 1.23 and does not become 123456.789.
TEST(Value, text_numbers_keep_seven_digits_after_the_point) {
    EXPECT_FLOAT_EQ(Value("1.23456789").asFloat(), 1.2345678f);
    EXPECT_FLOAT_EQ(Value("1.23456789e5").asFloat(), 1.2345678f) << "the exponent lies beyond the kept digits";
    // Here "5e3" is only three characters after the point, so the exponent survives the cut and is
    // applied.
    EXPECT_DOUBLE_EQ(Value("2.5e3").asDouble(), 2500.0);
    EXPECT_EQ(Value(0.1).asFloat(), 0.1f) << "double narrows to float32";
}

// A byte prints as the character with that code, so 65 becomes "A" and not "65". Floats get seven
// digits after the point and doubles sixteen, with trailing zeros kept. 4000000000 is above the
// int range and would print as negative if it were formatted as signed. None and containers give
// an empty string, so the text alone does not reveal the kind.
TEST(Value, as_string_formats_each_kind) {
    struct Case {
        Value value;
        const char* text;
    } cases[] = {
        {Value(static_cast<unsigned char>(65)), "A"},
        {Value(-42), "-42"},
        {Value(4000000000u), "4000000000"},
        {Value(1.5f), "1.5000000"},
        {Value(0.1), "0.1000000000000000"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value("text"), "text"},
        {Value(), ""},
        {Value(ValueVector{Value(1)}), ""},
        {Value(ValueMapIntKey{{1, Value(1)}}), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.asString(), c.text);
    }
    // A null text still makes a STRING value, which is different from a default-constructed Value
    // of kind NONE.
    const char* none = nullptr;
    EXPECT_EQ(Value(none).getType(), Type::STRING);
    EXPECT_EQ(Value(none).asString(), "") << "a null text gives an empty string";
}

// No numeric promotion takes place: int 3 and unsigned 3 differ by kind alone. The tolerance for
// floating point is absolute and includes its limit, as doubles exactly one epsilon apart are
// equal and two apart are not. It does not grow with the numbers: neighbouring floats near 1000
// are about 0.00006 apart and already count as different. The two empty maps have no contents to
// compare, so only their kind separates them.
TEST(Value, equality_compares_kind_then_contents) {
    struct Case {
        const char* what;
        Value a;
        Value b;
        bool equal;
    } cases[] = {
        {"int 3 vs unsigned 3", Value(3), Value(3u), false},
        {"float 1 vs double 1", Value(1.0f), Value(1.0), false},
        {"none vs none", Value(), Value(), true},
        {"floats 1e-8 apart", Value(0.5f), Value(0.5f + 1e-8f), true},
        {"floats 1e-6 apart", Value(0.5f), Value(0.5f + 1e-6f), false},
        {"neighbouring floats near 1000", Value(1000.0f), Value(std::nextafter(1000.0f, 2000.0f)), false},
        {"doubles one epsilon apart", Value(0.0), Value(std::numeric_limits<double>::epsilon()), true},
        {"doubles two epsilons apart", Value(0.0), Value(2 * std::numeric_limits<double>::epsilon()), false},
        {"same text", Value("a"), Value(std::string("a")), true},
        {"different text", Value("a"), Value("b"), false},
        {"vectors", Value(ValueVector{Value(1), Value("x")}), Value(ValueVector{Value(1), Value("x")}), true},
        {"vector prefix", Value(ValueVector{Value(1)}), Value(ValueVector{Value(1), Value(2)}), false},
        {"maps", Value(ValueMap{{"a", Value(1)}}), Value(ValueMap{{"a", Value(1)}}), true},
        {"map subset", Value(ValueMap{{"a", Value(1)}}), Value(ValueMap{{"a", Value(1)}, {"b", Value(2)}}), false},
        {"map value differs", Value(ValueMap{{"a", Value(1)}}), Value(ValueMap{{"a", Value(2)}}), false},
        {"int-key map subset", Value(ValueMapIntKey{{1, Value(1)}}),
         Value(ValueMapIntKey{{1, Value(1)}, {2, Value(2)}}), false},
        {"nested maps", Value(ValueMap{{"m", Value(ValueMap{{"k", Value(true)}})}}),
         Value(ValueMap{{"m", Value(ValueMap{{"k", Value(true)}})}}), true},
        {"empty map vs empty int-key map", Value(ValueMap{}), Value(ValueMapIntKey{}), false},
    };
    // Swapping the operands matters for the subset rows. A comparison that walks only the left
    // entries would find {a: 1} equal to {a: 1, b: 2}, yet unequal the other way round.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.b == c.a, c.equal) << c.what << " (operands swapped: equality is symmetric)";
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
    }
}

// The outermost description starts and ends with a newline. A nested container begins on a fresh
// line after its key, one tab deeper, while a nested scalar stays on the key's line.
TEST(Value, description_nests_containers_with_tabs) {
    EXPECT_EQ(Value(ValueMap{{"k", Value(1)}}).getDescription(), "\n{\n\tk: 1\n}\n");
    // The space after "1:" remains before the line break, and vector elements are labelled with
    // their index.
    EXPECT_EQ(Value(ValueVector{Value("a"), Value(ValueVector{Value(true)})}).getDescription(),
              "\n[\n\t0: a\n\t1: \n\t[\n\t\t0: true\n\t]\n]\n");
    EXPECT_EQ(Value(ValueMapIntKey{{7, Value(ValueMap{})}}).getDescription(), "\n{\n\t7: \n\t{\n\t}\n}\n");
    EXPECT_EQ(Value(2.5f).getDescription(), "\n2.5000000\n");
    EXPECT_EQ(Value().getDescription(), "\n\n");
}

TEST(Value, assignment_changes_kind_and_reuses_same_kind_storage) {
    Value v(ValueMap{{"a", Value(1)}});
    v = 5;  // the map is freed (LeakSanitizer checks)
    EXPECT_EQ(v.getType(), Type::INTEGER);
    EXPECT_EQ(v.asInt(), 5);

    v = "first";
    v = std::string("second");
    EXPECT_EQ(v.asString(), "second");
    v = static_cast<const char*>(nullptr);
    EXPECT_EQ(v.getType(), Type::STRING);
    EXPECT_EQ(v.asString(), "");

    Value vec(ValueVector{Value(1)});
    // The address is taken before the assignment, so an equal address afterwards proves that the
    // container was kept and only its contents were replaced.
    ValueVector* owned = &vec.asValueVector();
    vec = ValueVector{Value(2), Value(3)};
    EXPECT_EQ(&vec.asValueVector(), owned) << "same kind: the owned container is reused";
    EXPECT_EQ(vec.asValueVector().size(), 2u);

    // Clearing the old contents before copying would lose both elements here and in the next
    // assignment, where the argument is the very container being overwritten.
    vec = vec;  // self-assignment
    EXPECT_EQ(vec.asValueVector().size(), 2u);
    vec = vec.asValueVector();  // assigning its own container
    EXPECT_EQ(vec.asValueVector().size(), 2u);
}

// The change is made two levels down, inside the list of the copied map. A copy that shared nested
// containers would make the original's list grow to two as well.
TEST(Value, copies_are_deep_and_moves_leave_none) {
    Value original(ValueMap{{"list", Value(ValueVector{Value(1)})}});
    Value copy(original);
    copy.asValueMap()["list"].asValueVector().push_back(Value(2));
    EXPECT_EQ(original.asValueMap().at("list").asValueVector().size(), 1u);

    Value moved(std::move(copy));
    // Reading a moved-from object is intended: Value promises kind NONE after a move, not merely
    // some valid state.
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(copy.getType(), Type::NONE);
    EXPECT_EQ(moved.asValueMap().at("list").asValueVector().size(), 2u);

    // The target starts as text, so the move has to replace a different kind and not just the
    // contents.
    Value target("will be replaced");
    target = std::move(moved);
    EXPECT_TRUE(moved.isNull());
    EXPECT_EQ(target.getType(), Type::MAP);

    EXPECT_TRUE(Value::Null.isNull());
    target.clear();
    EXPECT_TRUE(target.isNull());
    EXPECT_EQ(target, Value::Null);
}
