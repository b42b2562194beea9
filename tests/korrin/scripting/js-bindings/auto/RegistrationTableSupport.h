// The registration of a binding module as one table: per class its parent, its constructor, its
// prototype functions in the order they were defined with the argument counts each accepts, its
// properties and its static functions, as the scripts find them on the namespace object.
//
// The counts are read from the bindings themselves: each function is called with every count it
// must refuse (from 0 to one past its largest), which it answers with "wrong number of
// arguments: %d, was expecting %d" (one count, or counts with defaults: the largest) or "wrong
// number of arguments: %d" (overloads), and nothing runs. Where a function takes several counts,
// each of them is called too, after every refusal of every row: with the text "x" for each
// argument (which every converter but those of texts and flags refuses), so that a count the
// binding no longer takes shows; overloads and constructors also get zeros, nulls and a mix, one
// of which converts. A row's receiver is chosen so that what such calls run harms no other row.
//
// Notation (one word per member, in the order of definition):
//   f(0)     exactly 0 arguments              g(2,3)   2 or 3, the others refused expecting 3
//   h[1,2]   overloads of 1 or 2 arguments    k(*)     any count
//   p        a property with a setter         q(r)     a property without one
// A constructor is "-" (none: `new` makes an object without native object), "*" (any count) or
// counts in the same notation. What the bindings do otherwise shows in the word: "(2)!3" (takes
// 2, says it expects 3), "(dead)" (the receiver has no native object), "(threw ...)", and "?" (a
// member the table does not name, not called).
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "support/RendererScriptEnv.h"

namespace korrin::testing {

struct RegisteredClass {
    const char* name;           // the script name on the namespace; "" for the namespace's own functions
    const char* parent;         // the parent class's script name; "" for none
    const char* constructor;    // "-", "*" or counts
    const char* functions;      // prototype functions in the order of definition
    const char* properties;     // accessors, sorted by name (the engine lists them in an order of its own)
    const char* statics;        // static functions in the order of definition
    const char* receiver = "";  // script expression of an object of the class to call the functions on
    const char* reach = "";     // script expression of the class, where another took its name
};

// The native side of the probe: __mark(id) opens the part of the error log that belongs to probe
// id (up to the next mark), __hasNative(object) tells whether a native object is attached.
inline void installRegistrationProbe(se::ScriptEngine* engine)
{
    v8::HandleScope scope(engine->getIsolate());
    se::Object* global = engine->getGlobalObject();
    global->defineFunction("__mark", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
        std::fprintf(stderr, "\x01%d\n", info[0]->Int32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(-1));
        std::fflush(stderr);
    });
    global->defineFunction("__hasNative", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
        info.GetReturnValue().Set(info[0]->IsObject() && se::getJSPrivateData(info.GetIsolate(), info[0]) != nullptr);
    });
}

// __observe(ns, rows): each row as the namespace holds it, with every call made as
// [probe id, argument count, whether `new` made a native object, what the call threw].
inline constexpr const char* kRegistrationProbeScript = R"(
function __observe(ns, rows) {
  var classes = rows.map(function (row) { return row.reach ? eval(row.reach) : row.name ? ns[row.name] : null; });
  var nextId = 0, later = [];
  var fills = [function () { return 'x'; }, function () { return 0; }, function () { return null; },
               function (i) { return i === 0 ? null : 0; }, function (i, n) { return i === n - 1 ? 1 : 'x'; }];
  function call(fn, self, n, fill, isNew, probes) {
    var id = nextId++, args = [], made = null, threw = '';
    for (var i = 0; i < n; ++i) args.push(fill(i, n));
    __mark(id);
    try {
      made = isNew ? Reflect.construct(fn, args) : fn.apply(self, args);
    } catch (e) {
      threw = 'threw ' + String(e);
    }
    probes.push([id, n, isNew && __hasNative(made), threw]);
  }
  function probe(fn, self, spec, isNew) {
    var probes = [], counts = [];
    if (spec.any) counts = [0, 1, 9];
    else for (var n = 0; n <= Math.max.apply(null, spec.counts.concat([0])) + 1; ++n) counts.push(n);
    counts.forEach(function (n) {
      if (!spec.any && spec.counts.indexOf(n) < 0) {
        call(fn, self, n, fills[0], isNew, probes);
      } else if (isNew || spec.any || spec.overloads || spec.counts.length > 1) {
        later.push(function () {
          (isNew || spec.overloads ? fills : fills.slice(0, 1)).forEach(function (fill) {
            call(fn, self, n, fill, isNew, probes);
          });
        });
      }
    });
    return probes;
  }
  function member(name, fn, self, specs) {
    return {name: name, probes: specs[name] ? probe(fn, self, specs[name], false) : null};
  }
  var observed = rows.map(function (row, i) {
    var C = classes[i];
    var out = {functions: [], properties: [], statics: [], parent: '', constructor: [], receiver: ''};
    if (!row.name) {
      Object.keys(ns).forEach(function (key) {
        if (classes.indexOf(ns[key]) < 0) out.statics.push(member(key, ns[key], ns, row.statics));
      });
      return out;
    }
    if (!C) return null;
    var parent = Object.getPrototypeOf(C.prototype);
    for (var j = 0; j < classes.length; ++j) if (classes[j] && classes[j].prototype === parent) out.parent = rows[j].name;
    out.constructor = probe(C, null, row.constructor, true);
    var self = null;
    try {
      self = row.receiver ? eval(row.receiver) : null;
    } catch (e) {
      out.receiver = String(e);
    }
    Object.getOwnPropertyNames(C.prototype).forEach(function (key) {
      if (key === 'constructor') return;
      // A native accessor reads as a data property whose getter ran on the prototype (and
      // reported it, under a mark of its own); its setter shows by refusing an object without a
      // native object.
      __mark(nextId++);
      var d = Object.getOwnPropertyDescriptor(C.prototype, key);
      if (typeof d.value === 'function') {
        out.functions.push(member(key, d.value, self, row.functions));
        return;
      }
      var id = nextId++, bare = Object.create(C.prototype);
      __mark(id);
      bare[key] = 0;
      out.properties.push({name: key, id: id});
    });
    out.properties.sort(function (a, b) { return a.name < b.name ? -1 : 1; });
    Object.getOwnPropertyNames(C).forEach(function (key) {
      var d = Object.getOwnPropertyDescriptor(C, key);
      if (['length', 'name', 'prototype', 'extend'].indexOf(key) < 0 && typeof d.value === 'function')
        out.statics.push(member(key, d.value, C, row.statics));
    });
    return out;
  });
  later.forEach(function (run) { run(); });
  return {order: Object.keys(ns), classes: observed};
}
)";

// One word of a row: a member's name and the counts it takes, or a constructor's form.
struct CountSpec {
    std::string name;
    std::vector<int> counts;
    bool overloads = false;
    bool any = false;
};

inline CountSpec parseCountSpec(const std::string& word)
{
    CountSpec spec;
    const size_t open = word.find_first_of("([");
    spec.name = word.substr(0, open);
    spec.any = word == "*";
    if (open == std::string::npos) return spec;
    spec.overloads = word[open] == '[';
    const std::string inside = word.substr(open + 1, word.size() - open - 2);
    spec.any = inside == "*";
    std::stringstream counts(spec.any ? "" : inside);
    for (std::string count; std::getline(counts, count, ',');) spec.counts.push_back(std::stoi(count));
    return spec;
}

inline std::vector<std::string> wordsOf(const std::string& text)
{
    std::stringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

inline std::string joinWords(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

inline std::string specScript(const CountSpec& spec)
{
    std::string counts;
    for (int count : spec.counts) counts += (counts.empty() ? "" : ",") + std::to_string(count);
    return "{counts: [" + counts + "], overloads: " + (spec.overloads ? "true" : "false") +
           ", any: " + (spec.any ? "true" : "false") + "}";
}

// The rows as the script side takes them.
inline std::string probeRowsScript(const std::vector<RegisteredClass>& rows)
{
    auto members = [](const char* words) {
        std::string object = "{";
        for (const std::string& word : wordsOf(words)) {
            const CountSpec spec = parseCountSpec(word);
            object += jsString(spec.name) + ": " + specScript(spec) + ",";
        }
        return object + "}";
    };
    std::string script = "[";
    for (const RegisteredClass& row : rows) {
        script += "{name: " + jsString(row.name) + ", reach: " + jsString(row.reach) + ", receiver: " +
                  jsString(row.receiver) + ", constructor: " + specScript(parseCountSpec(row.constructor)) +
                  ", functions: " + members(row.functions) + ", statics: " + members(row.statics) + "},";
    }
    return script + "]";
}

// What one probe's call reported, from the log between its mark and the next.
struct ProbeOutcome {
    bool refused = false;     // a count message
    bool overloaded = false;  // ... without the expected count
    int expecting = -1;       // ... with it
    bool dead = false;        // "Invalid Native Object"
    std::string log;
};

inline std::map<int, ProbeOutcome> probeOutcomes(const std::string& log)
{
    static const std::regex expecting("wrong number of arguments: \\d+, was expecting (\\d+)");
    static const std::regex bare("wrong number of arguments: \\d+\n");
    std::map<int, ProbeOutcome> outcomes;
    for (size_t at = log.find('\x01'); at != std::string::npos;) {
        const size_t lineEnd = log.find('\n', at);
        const size_t next = log.find('\x01', lineEnd);
        ProbeOutcome& outcome = outcomes[std::stoi(log.substr(at + 1, lineEnd - at - 1))];
        outcome.log = log.substr(lineEnd + 1, next == std::string::npos ? std::string::npos : next - lineEnd - 1);
        std::smatch match;
        if (std::regex_search(outcome.log, match, expecting)) {
            outcome.refused = true;
            outcome.expecting = std::stoi(match[1]);
        } else if (std::regex_search(outcome.log, bare)) {
            outcome.refused = true;
            outcome.overloaded = true;
        }
        outcome.dead = outcome.log.find(": Invalid Native Object") != std::string::npos;
        at = next;
    }
    return outcomes;
}

// A member's (or constructor's) word from its calls: the counts that were not refused (with the
// counts of the table that were not called), the form of the refusals, and anything amiss.
inline std::string observedWord(const std::string& name, const rapidjson::Value& probes, const CountSpec& spec,
                                const std::map<int, ProbeOutcome>& outcomes, bool isConstructor)
{
    if (!probes.IsArray()) return name + "?";
    std::set<int> taken, called, expectations;
    bool overloaded = false, dead = false, made = false, allMade = true;
    std::string threw;
    for (const auto& p : probes.GetArray()) {
        const int count = p[1].GetInt();
        const auto found = outcomes.find(p[0].GetInt());
        const ProbeOutcome outcome = found != outcomes.end() ? found->second : ProbeOutcome{};
        called.insert(count);
        dead = dead || outcome.dead;
        made = made || p[2].GetBool();
        allMade = allMade && p[2].GetBool();
        if (p[3].GetStringLength() > 0) threw = p[3].GetString();
        if (outcome.refused) {
            overloaded = overloaded || outcome.overloaded;
            if (outcome.expecting >= 0) expectations.insert(outcome.expecting);
        } else {
            taken.insert(count);
        }
    }
    const bool unrefused = expectations.empty() && !overloaded;
    if (dead) return name + "(dead)";
    if (!threw.empty()) return name + "(" + threw + ")";
    if (isConstructor && !made && unrefused) return "-";
    if (isConstructor && spec.any && allMade && unrefused) return "*";
    if (!isConstructor && spec.any && unrefused) return name + "(*)";
    for (int count : spec.counts) {
        if (!called.count(count)) taken.insert(count);
    }
    std::string counts;
    for (int count : taken) counts += (counts.empty() ? "" : ",") + std::to_string(count);
    const bool bracket = overloaded && expectations.empty();
    std::string word = name + (bracket ? "[" : "(") + counts + (bracket ? "]" : ")");
    if (overloaded && !bracket) word += "!mixed";
    for (int expected : expectations) {
        if (taken.empty() || expected != *taken.rbegin()) word += "!" + std::to_string(expected);
    }
    return word;
}

struct ObservedClass {
    std::string parent, constructor, functions, properties, statics;
    std::string receiverError;  // what evaluating the row's receiver threw
};

struct ObservedRegistrations {
    std::vector<std::string> order;  // the namespace's keys
    std::vector<ObservedClass> classes;
};

// Runs the probe over the rows on the namespace `ns` (a script expression). `run` runs a script
// and answers its JSON value; `errors` is the error log it leaves behind (read after the run).
template <class Run>
ObservedRegistrations observeRegistrations(Run run, const std::string& errors, const std::string& ns,
                                           const std::vector<RegisteredClass>& rows)
{
    const std::string json = run(std::string(kRegistrationProbeScript) + "__observe(" + ns + ", " + probeRowsScript(rows) + ")");
    const std::map<int, ProbeOutcome> outcomes = probeOutcomes(errors);
    ObservedRegistrations observed;
    rapidjson::Document result;
    result.Parse(json.c_str());
    if (!result.IsObject()) {
        ADD_FAILURE() << "the probe gave " << json << "\n" << errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0);
        return observed;
    }
    for (const auto& key : result["order"].GetArray()) observed.order.push_back(key.GetString());
    for (size_t i = 0; i < rows.size(); ++i) {
        const rapidjson::Value& cls = result["classes"][static_cast<rapidjson::SizeType>(i)];
        ObservedClass out;
        if (cls.IsNull()) {
            out.parent = "(absent)";
            observed.classes.push_back(out);
            continue;
        }
        auto words = [&](const rapidjson::Value& members, const char* table) {
            std::map<std::string, CountSpec> specs;
            for (const std::string& word : wordsOf(table)) {
                CountSpec spec = parseCountSpec(word);
                specs[spec.name] = spec;
            }
            std::vector<std::string> list;
            for (const auto& m : members.GetArray()) {
                const std::string name = m["name"].GetString();
                list.push_back(observedWord(name, m["probes"], specs[name], outcomes, false));
            }
            return joinWords(list);
        };
        out.parent = cls["parent"].GetString();
        out.receiverError = cls["receiver"].GetString();
        out.constructor = observedWord("", cls["constructor"], parseCountSpec(rows[i].constructor), outcomes, true);
        out.functions = words(cls["functions"], rows[i].functions);
        std::vector<std::string> properties;
        for (const auto& p : cls["properties"].GetArray()) {
            const std::string name = p["name"].GetString();
            const auto found = outcomes.find(p["id"].GetInt());
            const bool setter = found != outcomes.end() &&
                                found->second.log.find("_set_" + name + " : Invalid Native Object") != std::string::npos;
            properties.push_back(name + (setter ? "" : "(r)"));
        }
        out.properties = joinWords(properties);
        out.statics = words(cls["statics"], rows[i].statics);
        observed.classes.push_back(out);
    }
    return observed;
}

// Every row against what the namespace holds, and the namespace's keys in the order of the rows
// (a name registered twice keeps its first place), its own functions last.
template <class Run>
void expectRegistrations(Run run, const std::string& errors, const std::string& ns,
                         const std::vector<RegisteredClass>& rows)
{
    const ObservedRegistrations observed = observeRegistrations(run, errors, ns, rows);
    std::vector<std::string> order;
    for (const RegisteredClass& row : rows) {
        if (*row.name != '\0' && std::find(order.begin(), order.end(), row.name) == order.end()) order.push_back(row.name);
    }
    for (const RegisteredClass& row : rows) {
        if (*row.name == '\0') {
            for (const std::string& word : wordsOf(row.statics)) order.push_back(parseCountSpec(word).name);
        }
    }
    EXPECT_EQ(joinWords(observed.order), joinWords(order)) << "the namespace's keys";
    for (size_t i = 0; i < rows.size() && i < observed.classes.size(); ++i) {
        const RegisteredClass& row = rows[i];
        const ObservedClass& got = observed.classes[i];
        const std::string label = *row.name != '\0' ? row.name : "the namespace";
        EXPECT_EQ(got.statics, joinWords(wordsOf(row.statics))) << label << ": static functions";
        if (*row.name == '\0') continue;
        EXPECT_EQ(got.receiverError, "") << label << ": its receiver " << row.receiver;
        EXPECT_EQ(got.parent, row.parent) << label << ": parent";
        EXPECT_EQ(got.constructor, row.constructor) << label << ": constructor";
        EXPECT_EQ(got.functions, joinWords(wordsOf(row.functions))) << label << ": functions";
        EXPECT_EQ(got.properties, joinWords(wordsOf(row.properties))) << label << ": properties";
    }
}

}  // namespace korrin::testing
