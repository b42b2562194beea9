// Proves the V8 toolchain: a bare isolate evaluates "1+1".
#include <gtest/gtest.h>

#include <libplatform/libplatform.h>
#include <v8.h>

#include <memory>

TEST(V8Smoke, bare_isolate_evaluates_one_plus_one) {
  // Platform, then V8 itself.
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  ASSERT_TRUE(v8::V8::Initialize());

  // An isolate with its own allocator.
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    // Scopes, a context, then compile and run.
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope handleScope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope contextScope(context);
    v8::Local<v8::String> source = v8::String::NewFromUtf8Literal(isolate, "1+1");
    v8::Local<v8::Script> script = v8::Script::Compile(context, source).ToLocalChecked();
    v8::Local<v8::Value> result = script->Run(context).ToLocalChecked();
    EXPECT_EQ(result->Int32Value(context).FromJust(), 2);
  }

  // Tear down in reverse.
  isolate->Dispose();
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  delete params.array_buffer_allocator;
}
