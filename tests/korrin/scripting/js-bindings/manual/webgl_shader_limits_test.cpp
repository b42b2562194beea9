// Shaders that exhaust the driver, handed to "__gl" and to the renderer's programs: each case
// runs in a child process of its own with bounded time (and, in plain builds, bounded memory),
// as without the limits check Mesa's compiler takes gigabytes, minutes or its stack. The shader
// must come back refused (compile status false, the check's line in getShaderInfoLog, the
// program unlinked) within the bounds; an ordinary shader still compiles and links.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "renderer/Program.h"
#include "support/ProcessMemory.h"
#include "support/WebGLTestEnv.h"

namespace {

constexpr int kChildSeconds = 60;

constexpr const char* kTryShader = R"(
function repeat(text, count) { var out = ''; for (var k = 0; k < count; ++k) out += text; return out; }
function tryShader(type, src) {
  var s = gl.createShader(type); gl.shaderSource(s, src); gl.compileShader(s);
  var vertex = type === GL.VERTEX_SHADER;
  var other = gl.createShader(vertex ? GL.FRAGMENT_SHADER : GL.VERTEX_SHADER);
  gl.shaderSource(other, vertex ? 'precision mediump float; void main() { gl_FragColor = vec4(1.0); }'
                                : 'void main() { gl_Position = vec4(0.0); }');
  gl.compileShader(other);
  var p = gl.createProgram(); gl.attachShader(p, s); gl.attachShader(p, other); gl.linkProgram(p);
  return JSON.stringify([gl.getShaderParameter(s, GL.COMPILE_STATUS), gl.getProgramParameter(p, GL.LINK_STATUS),
                         gl.getShaderInfoLog(s)]);
}
function chain(n, calls) {
  var s = 'precision mediump float;\nfloat f0(float x) { return x * 0.5; }\n';
  for (var k = 1; k < n; ++k) {
    var body = '0.0';
    for (var c = 0; c < calls; ++c) body += ' + f' + (k - 1) + '(x * ' + (c + 1) + '.0)';
    s += 'float f' + k + '(float x) { return sin(' + body + '); }\n';
  }
  return s + 'void main() { gl_FragColor = vec4(f' + (n - 1) + '(gl_FragCoord.x)); }\n';
}
)";

class WebGLShaderLimitsTest : public korrin::testing::WebGLTest {
protected:
    // The window and engine are made in each child, never in this process.
    void SetUp() override {}
    void TearDown() override {}

    // What `script` (or `run`) returned in a child process, or a text that starts with "CHILD" when the
    // child died or ran out of time.
    std::string inChild(const std::string& script) {
        return inChild([&] { return js(std::string(kTryShader) + script); });
    }

    std::string inChild(const std::function<std::string()>& run) {
        int channel[2];
        if (pipe(channel) != 0) return "CHILD: no pipe";
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
#ifdef KORRIN_PLAIN_BUILD
            const rlimit memory{rlim_t(3) << 30, rlim_t(3) << 30};
            setrlimit(RLIMIT_DATA, &memory);
#endif
            WebGLTest::SetUp();
            const std::string result = run();
            ssize_t written = write(channel[1], result.data(), result.size());
            (void)written;
            _exit(0);
        }
        close(channel[1]);
        std::string result;
        pollfd readable{channel[0], POLLIN, 0};
        const int deadline = kChildSeconds * 1000;
        bool timedOut = false;
        for (;;) {
            if (poll(&readable, 1, deadline) <= 0) {
                timedOut = true;
                break;
            }
            char buffer[4096];
            const ssize_t got = read(channel[0], buffer, sizeof(buffer));
            if (got <= 0) break;
            result.append(buffer, size_t(got));
        }
        close(channel[0]);
        if (timedOut) kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (timedOut) return "CHILD: still compiling after " + std::to_string(kChildSeconds) + " s";
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "CHILD: died (status " + std::to_string(status) + ")";
        return result;
    }
};

TEST_F(WebGLShaderLimitsTest, driver_exhausting_shaders_are_refused_with_a_compile_log) {
    struct Case {
        const char* name;
        const char* script;
        const char* log;
    };
    const Case cases[] = {
        {"1000 nested calls", "tryShader(GL.FRAGMENT_SHADER, chain(1000, 1))",
         "ERROR: 0:258: 'f256' : call stack too deep (larger than 256)\\n"},
        {"calls doubling over 16 levels", "tryShader(GL.FRAGMENT_SHADER, chain(16, 2))",
         "ERROR: 0:13: 'f11' : more than 2048 function calls once inlined\\n"},
        {"a sum of 20000 terms",
         "tryShader(GL.FRAGMENT_SHADER, 'precision mediump float;\\nuniform float a;\\nvoid main() { float x = a' +"
         " repeat(' + a', 20000) + '; gl_FragColor = vec4(x); }\\n')",
         "ERROR: 0:3: expression too complex (nested deeper than 256)\\n"},
        {"a uniform array of ten million vectors",
         "tryShader(GL.VERTEX_SHADER, 'uniform vec4 u[10000000];\\nuniform int i;\\n"
         "void main() { gl_Position = u[i]; }\\n')",
         "ERROR: 0:1: too many uniforms (they need 10000000 vectors, the context allows "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = inChild(c.script);
        const std::string expected = std::string("[false,false,\"") + c.log;
        EXPECT_EQ(result.compare(0, expected.size(), expected), 0) << c.name << ": " << result;
    }
}

TEST_F(WebGLShaderLimitsTest, linking_with_a_glsl_es_shader_does_not_compile_the_refused_one_again) {
    // A program whose other shader only compiles as GLSL ES is compiled again as GLSL ES when it
    // fails to link: the refused shader's own text must not be among those compiled.
    const std::string result = inChild(
        "(function () {"
        "  var v = gl.createShader(GL.VERTEX_SHADER);"
        "  gl.shaderSource(v, 'uniform vec4 u[10000000];\\nuniform int i;\\nvoid main() { gl_Position = u[i]; }\\n');"
        "  gl.compileShader(v);"
        "  var f = gl.createShader(GL.FRAGMENT_SHADER);"
        "  gl.shaderSource(f, 'highp float g = 1.0;\\nvoid main() { gl_FragColor = vec4(g); }\\n');"
        "  gl.compileShader(f);"
        "  var p = gl.createProgram(); gl.attachShader(p, v); gl.attachShader(p, f); gl.linkProgram(p);"
        "  return [gl.getShaderParameter(v, GL.COMPILE_STATUS), gl.getShaderParameter(f, GL.COMPILE_STATUS),"
        "          gl.getProgramParameter(p, GL.LINK_STATUS), gl.getShaderInfoLog(v).slice(0, 11)].join();"
        "})()");
    EXPECT_EQ(result, "false,true,false,ERROR: 0:1:");
}

TEST_F(WebGLShaderLimitsTest, ordinary_shaders_still_compile_and_link) {
    EXPECT_EQ(inChild("[tryShader(GL.FRAGMENT_SHADER, chain(40, 1)), tryShader(GL.FRAGMENT_SHADER, chain(8, 2)),"
                      " tryShader(GL.VERTEX_SHADER, 'uniform vec4 u[1000];\\nuniform int i;\\n"
                      "void main() { gl_Position = u[i]; }\\n')].join(' ')"),
              "[true,true,\"\"] [true,true,\"\"] [true,true,\"\"]");
}

TEST_F(WebGLShaderLimitsTest, the_renderer_refuses_a_program_past_the_limits) {
    // The device's programs take their sources from the scripts too (gfx.Program).
    const std::string result = inChild([this] {
        const std::string fragment = js(std::string(kTryShader) + "chain(1000, 1)");
        korrin::renderer::Program program;
        program.init(nullptr, "void main() { gl_Position = vec4(0.0); }", fragment.c_str());
        program.link();
        return std::string(program.isLinked() ? "linked" : "refused");
    });
    EXPECT_EQ(result, "refused");
}

}  // namespace
