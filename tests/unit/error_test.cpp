// error_test.cpp --
//
//     Publication of error records: the interpreter result, the five
//     elements of errorCode, and the release of the parameter text.

#include <functional>
#include <string>
#include <vector>

#include "unit.h"

namespace {

// The error code that the interpreter holds for the pending error, as a
// command procedure returning TCL_ERROR would hand it on.
Tcl_Obj *
pendingErrorCode()
{
    // The dictionary is built from the interpreter's current error state. Holding a reference
    // keeps it, and the code found inside it, alive until the duplicate is made.
    Tcl_Obj *options = Tcl_GetReturnOptions(quzTestInterp, TCL_ERROR);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = obj("-errorcode");
    Tcl_IncrRefCount(key);
    Tcl_Obj *code = nullptr;
    Tcl_DictObjGet(nullptr, options, key, &code);
    // A copy is returned because releasing the dictionary may free the original. The result
    // carries no reference of its own, so each caller takes one before using it and drops it
    // afterwards. The placeholder text stands for a dictionary without an error code.
    Tcl_Obj *result = code ? Tcl_DuplicateObj(code) : obj("<none>");
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
    return result;
}

// Gives the code as one string, so that a test can check how list quoting renders elements that
// are empty or contain spaces.
std::string
errorCodeText()
{
    Tcl_Obj *code = pendingErrorCode();
    Tcl_IncrRefCount(code);
    std::string text = Tcl_GetString(code);
    Tcl_DecrRefCount(code);
    return text;
}

// Splits the code as a Tcl list, so that a test can check that a parameter with spaces, quotes or
// braces is still a single element.
std::vector<std::string>
errorCodeElements()
{
    std::vector<std::string> elements;
    Tcl_Obj *code = pendingErrorCode();
    Tcl_IncrRefCount(code);
    int elemc = 0;
    Tcl_Obj **elemv = nullptr;
    if (Tcl_ListObjGetElements(nullptr, code, &elemc, &elemv) != TCL_OK) {
        // ADD_FAILURE records the failure without returning, which a fatal assertion could not do
        // in a function that returns a value. elemc is still 0 then, so the loop is skipped and
        // the reference is still released.
        ADD_FAILURE() << "errorCode is not a list: " << Tcl_GetString(code);
    }
    for (int i = 0; i < elemc; ++i) {
        elements.push_back(Tcl_GetString(elemv[i]));
    }
    Tcl_DecrRefCount(code);
    return elements;
}

// Plants a known result and error code before each test. Publication must replace both, and a call
// that should do nothing must leave both, so either outcome shows.
class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tcl_ResetResult(quzTestInterp);
        Tcl_SetResult(quzTestInterp, const_cast<char *>("previous result"), TCL_STATIC);
        // The argument list is variadic, so its end marker is cast to a pointer type; a bare null
        // constant need not be passed as a pointer.
        Tcl_SetErrorCode(quzTestInterp, "PREVIOUS", "code", static_cast<char *>(nullptr));
    }
};

// A command that publishes like a subcommand procedure: its arguments are
// the error kind's index and the parameter.
int
publishCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int kind;
    // The count is tested first, so objv[1] is read only when it exists. A wrong call also returns
    // TCL_ERROR, but with a result other than a published message.
    if (objc != 3 || Tcl_GetIntFromObj(interp, objv[1], &kind) != TCL_OK) {
        return TCL_ERROR;
    }
    Quz_ErrorInfo info(CMD_RELATION, OPT_RESTRICTWITH);
    Quz_ErrorInfoSetErrorObj(&info, static_cast<Quz_ErrorKind>(kind), objv[2]);
    Quz_InterpSetError(interp, &info);
    return TCL_ERROR;
}

TEST_F(ErrorTest, PublishedRecordGivesMessageAndErrorCode)
{
    // Each row pairs an error with its published forms: the message is the text of the kind, a
    // comma and the quoted parameter, while the code lists package, command, option, kind and
    // parameter. An empty parameter still appears, as empty quotes and as a fifth element.
    struct {
        Quz_CommandId cmd;
        Quz_OptionId opt;
        Quz_ErrorKind kind;
        const char *param;
        const char *message;
        std::vector<std::string> code;
    } rows[] = {
        {CMD_TUPLE, OPT_EXTRACT, UNKNOWN_ATTR, "nosuch",
         "unknown attribute name, \"nosuch\"",
         {"QUZ", "tuple", "extract", "UNKNOWN_ATTR", "nosuch"}},
        {CMD_UNKNOWN, OPT_NONE, UNKNOWN_ATTR, "x",
         "unknown attribute name, \"x\"",
         {"QUZ", "unknown command", "NONE", "UNKNOWN_ATTR", "x"}},
        {CMD_SETFROMANY, OPT_NONE, FORMAT_ERR, "Tuple",
         "bad value format, \"Tuple\"",
         {"QUZ", "setfromany", "NONE", "FORMAT_ERR", "Tuple"}},
        {CMD_RELATION, OPT_WRAP, WITHIN_NOT_SUBSET, "A",
         "\"-within\" option attributes are not the subset of any identifier, \"A\"",
         {"QUZ", "relation", "wrap", "WITHIN_NOT_SUBSET", "A"}},
        {CMD_RELVAR, OPT_NONE, ONGOING_CMD, "insert",
         "recursively invoking a relvar command outside of a transaction, \"insert\"",
         {"QUZ", "relvar", "NONE", "ONGOING_CMD", "insert"}},
        {CMD_UPDATEFROMOBJ, OPT_ARRAY, BAD_VALUE, "1",
         "bad value type for value, \"1\"",
         {"QUZ", "updatefromobj", "array", "BAD_VALUE", "1"}},
        {CMD_RELATION, OPT_JOIN, DUPLICATE_ATTR, "",
         "duplicate attribute name, \"\"",
         {"QUZ", "relation", "join", "DUPLICATE_ATTR", ""}},
        // Quotes and braces go into the message unescaped; errorCode
        // quotes the parameter as one list element.
        {CMD_RELATION, OPT_INSERT, DUPLICATE_TUPLE, "A 1 B {x \"y\" z}",
         "duplicate tuple, \"A 1 B {x \"y\" z}\"",
         {"QUZ", "relation", "insert", "DUPLICATE_TUPLE", "A 1 B {x \"y\" z}"}},
        {CMD_TUPLE, OPT_CREATE, BAD_VALUE, "open { brace",
         "bad value type for value, \"open { brace\"",
         {"QUZ", "tuple", "create", "BAD_VALUE", "open { brace"}},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.message);
        // The record starts with the unknown command so that the row's command and option can only
        // come from Quz_ErrorInfoSetCmd.
        Quz_ErrorInfo info(CMD_UNKNOWN, OPT_NONE);
        Quz_ErrorInfoSetCmd(&info, row.cmd, row.opt);
        Quz_ErrorInfoSetError(&info, row.kind, row.param);
        Quz_InterpSetError(quzTestInterp, &info);
        EXPECT_EQ(row.message, interpResult());
        EXPECT_EQ(row.code, errorCodeElements());
        // Publishing has to empty the parameter string, so that a published record holds no text
        // that its user would still have to free.
        EXPECT_EQ(0, Tcl_DStringLength(&info.param)) << "parameter released";
    }
}

TEST_F(ErrorTest, FailPublishesAndReturnsError)
{
    // The record as filled before, or with a kind and a string or object
    // parameter set first; each publication fails and releases the text.
    struct {
        const char *what;
        // A callable for each row lets the same checks run over the different overloads of
        // Quz_InterpFail.
        std::function<int(Quz_ErrorInfo *)> fail;
        const char *message;
        std::vector<std::string> code;
    } rows[] = {
        {"filled record",
         [](Quz_ErrorInfo *info) {
             Quz_ErrorInfoSetError(info, DEGREE_TWO, "R");
             return Quz_InterpFail(quzTestInterp, info);
         },
         "relation must have degree of two, \"R\"", {"QUZ", "relation", "tclose", "DEGREE_TWO", "R"}},
        {"string parameter",
         [](Quz_ErrorInfo *info) { return Quz_InterpFail(quzTestInterp, info, BAD_PAIRS_LIST, "odd count"); },
         "bad list of pairs, \"odd count\"", {"QUZ", "relation", "tclose", "BAD_PAIRS_LIST", "odd count"}},
        {"object parameter, replacing an earlier kind",
         [](Quz_ErrorInfo *info) {
             // This earlier error must leave no trace: the expected message and code show only the
             // kind and parameter given to Quz_InterpFail.
             Quz_ErrorInfoSetError(info, DEGREE_TWO, "R");
             Tcl_Obj *name = obj("{a b}");
             // The test holds its own reference during the call and drops it afterwards, so the
             // object's lifetime does not depend on what the call does with it.
             Tcl_IncrRefCount(name);
             int status = Quz_InterpFail(quzTestInterp, info, UNKNOWN_ATTR, name);
             Tcl_DecrRefCount(name);
             return status;
         },
         "unknown attribute name, \"{a b}\"", {"QUZ", "relation", "tclose", "UNKNOWN_ATTR", "{a b}"}},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        Quz_ErrorInfo info(CMD_RELATION, OPT_TCLOSE);
        // The status matters as much as the text, since a command procedure can return the result
        // of Quz_InterpFail directly.
        EXPECT_EQ(TCL_ERROR, row.fail(&info));
        EXPECT_EQ(row.message, interpResult());
        EXPECT_EQ(row.code, errorCodeElements());
        EXPECT_EQ(0, Tcl_DStringLength(&info.param)) << "parameter released";
    }
}

TEST_F(ErrorTest, ErrorCodeText)
{
    // This form takes the command, option, kind and parameter at once, with no record in the test.
    // In the string form a two-word command name gains braces and an empty parameter becomes {}.
    Quz_InterpErrorInfo(quzTestInterp, CMD_TUPLE, OPT_EXTRACT, UNKNOWN_ATTR, "nosuch");
    EXPECT_EQ("QUZ tuple extract UNKNOWN_ATTR nosuch", errorCodeText());
    Quz_InterpErrorInfo(quzTestInterp, CMD_UNKNOWN, OPT_NONE, UNKNOWN_ATTR, "");
    EXPECT_EQ("QUZ {unknown command} NONE UNKNOWN_ATTR {}", errorCodeText());
    EXPECT_EQ("unknown attribute name, \"\"", interpResult());
}

TEST_F(ErrorTest, ScriptSeesMessageAndErrorCodeVariable)
{
    Tcl_CreateObjCommand(quzTestInterp, "unitPublish", publishCmd, nullptr, nullptr);
    // catch absorbs the error, so the script itself ends with TCL_OK and its result is the list of
    // three views: message, global variable and return options. The kind is passed as the number
    // 1, which the expected text ties to UNKNOWN_ATTR, so reordering the kinds would break this
    // test.
    int code = Tcl_Eval(quzTestInterp,
                        "catch {unitPublish 1 {Colour {a b}}} message options\n"
                        "list $message $::errorCode [dict get $options -errorcode]");
    ASSERT_EQ(TCL_OK, code) << interpResult();
    EXPECT_EQ("{unknown attribute name, \"Colour {a b}\"}"
              " {QUZ relation restrictwith UNKNOWN_ATTR {Colour {a b}}}"
              " {QUZ relation restrictwith UNKNOWN_ATTR {Colour {a b}}}",
              interpResult());
    // The interpreter is shared with other tests, so the command is removed again.
    Tcl_DeleteCommand(quzTestInterp, "unitPublish");
}

TEST_F(ErrorTest, SettingAgainReplacesKindAndParameter)
{
    Quz_ErrorInfo info(CMD_TUPLE, OPT_RENAME);
    // The first parameter is longer than the second, so text left over from it, or an append in
    // place of a replacement, would show in the message.
    Quz_ErrorInfoSetError(&info, UNKNOWN_ATTR, "a long first parameter");
    Quz_ErrorInfoSetError(&info, DUPLICATE_ATTR, "b");
    Quz_InterpSetError(quzTestInterp, &info);
    EXPECT_EQ("duplicate attribute name, \"b\"", interpResult());
    EXPECT_EQ("QUZ tuple rename DUPLICATE_ATTR b", errorCodeText());

    // A record may be used again once a new error is set.
    Quz_ErrorInfoSetError(&info, UNKNOWN_ATTR, "c");
    Quz_InterpSetError(quzTestInterp, &info);
    EXPECT_EQ("unknown attribute name, \"c\"", interpResult());
    EXPECT_EQ("QUZ tuple rename UNKNOWN_ATTR c", errorCodeText());
}

TEST_F(ErrorTest, ObjectParameterUsesStringForm)
{
    Tcl_Obj *elements[] = {obj("a b"), obj("c")};
    Tcl_Obj *list = Tcl_NewListObj(2, elements);
    // The list is used by two calls below, so the test keeps a reference until the end. The list
    // in turn holds its elements, which need no release of their own.
    Tcl_IncrRefCount(list);
    Quz_InterpErrorInfoObj(quzTestInterp, CMD_RELATION, OPT_PROJECT, BAD_PAIRS_LIST, list);
    EXPECT_EQ("bad list of pairs, \"{a b} c\"", interpResult());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"QUZ", "relation", "project", "BAD_PAIRS_LIST", "{a b} c"}),
              errorCodeElements());

    Quz_ErrorInfo info(CMD_TUPLE, OPT_UPDATE);
    Quz_ErrorInfoSetErrorObj(&info, BAD_VALUE, list);
    // The record is examined before any publication, which shows that the string form is stored
    // when the error is set.
    EXPECT_EQ(BAD_VALUE, info.errorKind);
    EXPECT_STREQ("{a b} c", Tcl_DStringValue(&info.param));
    Tcl_DecrRefCount(list);
}

TEST_F(ErrorTest, NullRecordAndNullInterp)
{
    // Without a record nothing happens at all.
    Quz_ErrorInfoSetCmd(nullptr, CMD_TUPLE, OPT_GET);
    Quz_ErrorInfoSetError(nullptr, UNKNOWN_ATTR, "a");
    Quz_ErrorInfoSetErrorObj(nullptr, UNKNOWN_ATTR, obj("a"));
    Quz_InterpSetError(quzTestInterp, nullptr);
    EXPECT_EQ("previous result", interpResult());
    EXPECT_EQ("PREVIOUS code", errorCodeText());

    // Without an interpreter the record is only released.
    Quz_ErrorInfo info(CMD_TUPLE, OPT_GET);
    Quz_ErrorInfoSetError(&info, UNKNOWN_ATTR, "a");
    // Checking for one character first proves that there is text to release; otherwise the later
    // zero would show nothing.
    EXPECT_EQ(1, Tcl_DStringLength(&info.param));
    Quz_InterpSetError(nullptr, &info);
    EXPECT_EQ(0, Tcl_DStringLength(&info.param));
    EXPECT_EQ("previous result", interpResult());
    EXPECT_EQ("PREVIOUS code", errorCodeText());
    Quz_InterpErrorInfo(nullptr, CMD_TUPLE, OPT_GET, UNKNOWN_ATTR, "a");
    EXPECT_EQ("previous result", interpResult());

    // Releasing the parameter leaves the command and option in the record, so both can still be
    // read.
    EXPECT_STREQ("tuple", Quz_ErrorInfoGetCommand(&info));
    EXPECT_STREQ("get", Quz_ErrorInfoGetOption(&info));
}

TEST_F(ErrorTest, CommandAndOptionStrings)
{
    // The texts checked here are the ones that publication places second and third in errorCode,
    // so scripts that match on errorCode depend on them.
    struct {
        Quz_CommandId cmd;
        Quz_OptionId opt;
        const char *cmdText;
        const char *optText;
    } rows[] = {
        {CMD_UNKNOWN, OPT_NONE, "unknown command", "NONE"},
        {CMD_RELVAR, OPT_DELETEONE, "relvar", "deleteone"},
        {CMD_SETFROMANY, OPT_RESTRICTWITH, "setfromany", "restrictwith"},
        {CMD_UPDATEFROMOBJ, OPT_WRAP, "updatefromobj", "wrap"},
    };
    for (auto &row : rows) {
        Quz_ErrorInfo info(row.cmd, row.opt);
        EXPECT_STREQ(row.cmdText, Quz_ErrorInfoGetCommand(&info));
        EXPECT_STREQ(row.optText, Quz_ErrorInfoGetOption(&info));
    }
}

// A function that finds a fault, for the panic's message to name it.
void
findsAFault(int offset, const char *what)
{
    QUZ_PANIC("%s at offset \"%d\"", what, offset);
}

// The statement runs in a child process, so the panic does not end the test run. The expected text
// begins with findsAFault although the call passes no name: QUZ_PANIC supplies that of the
// enclosing function.
TEST(ErrorDeathTest, PanicNamesItsFunction)
{
    EXPECT_DEATH(findsAFault(7, "bad access"), literally("findsAFault: bad access at offset \"7\""));
}

} // namespace
