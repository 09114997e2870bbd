// text_test.cpp --
//
//     The text sink: a writing pass writes what the measuring pass of the
//     same description measured, and a write past that length ends the
//     process; and the texts of nested values whose headings list their
//     attributes in another order than the types that hold them.

#include "unit.h"

#include "quz_owner.h"
#include "quz_text.h"

namespace {

const char *const elements[] = {"plain", "", "a b", "{", "}x", "x\\", "#x", "[cmd]", "$v", "tab\there", "\"q\""};

// Each element as a list element, separated by spaces, then the type-like
// lists of one name.
void
describe(Quz_TextSink &sink, Quz_TextElement *records)
{
    sink.literal("L ", 2);
    for (size_t i = 0; i < std::size(elements); ++i) {
        sink.element(elements[i], -1, &records[i]);
        sink.put(' ');
        sink.measuredElement(elements[i], -1, &records[i]);
        sink.put(' ');
    }
    sink.soleElementList("int", &records[std::size(elements)]);
    sink.put(' ');
    sink.soleElementList("array search", &records[std::size(elements) + 1]);
}

std::string
listElement(int index, Tcl_Obj *list)
{
    Tcl_Obj *element;
    EXPECT_EQ(TCL_OK, Tcl_ListObjIndex(quzTestInterp, list, index, &element));
    return element != nullptr ? Tcl_GetString(element) : "<none>";
}

} // namespace

TEST(TextSink, WritesWhatItMeasured)
{
    Quz_TextElement records[std::size(elements) + 2];
    Quz_TextSink measure;
    describe(measure, records);
    std::vector<char> buffer(measure.length() + 1);
    Quz_TextSink write(buffer.data(), measure.length());
    describe(write, records);
    write.finish(buffer.data());
    EXPECT_LE(std::strlen(buffer.data()), measure.length());

    Tcl_Obj *list = obj(buffer.data());
    Quz_ObjRef hold(list);
    int count;
    ASSERT_EQ(TCL_OK, Tcl_ListObjLength(quzTestInterp, list, &count));
    ASSERT_EQ(static_cast<int>(2 * std::size(elements) + 3), count) << buffer.data();
    EXPECT_EQ("L", listElement(0, list));
    for (size_t i = 0; i < std::size(elements); ++i) {
        EXPECT_EQ(elements[i], listElement(static_cast<int>(1 + 2 * i), list));
        EXPECT_EQ(elements[i], listElement(static_cast<int>(2 + 2 * i), list));
    }
    EXPECT_EQ("int", listElement(count - 2, list));
    EXPECT_EQ("{array search}", listElement(count - 1, list));
}

TEST(TextSinkDeathTest, WritingPastTheMeasuredLengthPanics)
{
    EXPECT_DEATH(
        {
            Quz_TextElement record;
            Quz_TextSink measure;
            measure.element("a b", -1, &record);
            char buffer[16];
            Quz_TextSink write(buffer, measure.length());
            write.measuredElement("a b", -1, &record);
            write.literal("xyz", 3);
        },
        literally("Quz_TextSink::claim: writing 3 characters would pass the measured length by 3"));
}

// A nested value whose heading lists the attributes of its own nested type
// in another order is written in the order of the type that holds it, with
// the quoting of that type's names.
TEST(Text, NestedValuesInAnotherOrderReadBack)
{
    struct Case {
        const char *heading;
        const char *value;   // the text of the value, read as a value of its own type
        const char *text;    // the tuple's text
    } cases[] = {
        {"T {Tuple {p {Tuple {{a b} int c int}}}}", "Tuple {p {Tuple {c int {a b} int}}} {p {c 1 {a b} 2}}",
         "Tuple {T {Tuple {p {Tuple {{a b} int c int}}}}} {T {p {{a b} 2 c 1}}}"},
        {"T {Tuple {r {Relation {{a b} int c int} {{{a b}}}}}}",
         "Tuple {r {Relation {c int {a b} int} {{{a b}}}}} {r {{c 1 {a b} 2}}}",
         "Tuple {T {Tuple {r {Relation {{a b} int c int} {{{a b}}}}}}} {T {r {{{a b} 2 c 1}}}}"},
        {"R {Relation {T {Tuple {{a b} int c int}}} T}", "Relation {T {Tuple {c int {a b} int}}} T {{T {c 1 {a b} 2}}}",
         "Tuple {R {Relation {T {Tuple {{a b} int c int}}} T}} {R {{T {{a b} 2 c 1}}}}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heading);
        Quz_TupleHeading *heading = makeHeading(c.heading);
        ASSERT_NE(nullptr, heading);
        Quz_TupleHold tuple(Quz_TupleNew(heading));
        Tcl_Obj *value = obj(c.value);
        Quz_ObjRef holdValue(value);
        const Tcl_ObjType *type = c.value[0] == 'T' ? &Quz_TupleObjType : &Quz_RelationObjType;
        ASSERT_EQ(TCL_OK, Tcl_ConvertToType(quzTestInterp, value, type));
        Quz_ErrorInfo info;
        ASSERT_EQ(1, Quz_TupleUpdateValueAt(tuple.get(), 0, value, &info));
        char *text = Quz_TupleStringOf(tuple.get());
        EXPECT_STREQ(c.text, text);
        Tcl_Obj *copy = Quz_TextObj(text);
        Quz_ObjRef holdCopy(copy);
        EXPECT_EQ(TCL_OK, Tcl_ConvertToType(quzTestInterp, copy, &Quz_TupleObjType)) << interpResult();
    }
}
