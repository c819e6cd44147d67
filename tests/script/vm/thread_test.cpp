/*
 * Exercises Qelvm::Thread through a test machine whose reports, memory limit and clock the tests
 * control directly. The fixture makes one thread named worker, with a zero stack size, and a
 * script entry function main taking two parameters and one local. Tests then cover the machine's
 * thread pool, starting and refusing entry points, stack overflow, suspend counts, sleep against
 * the clock, terminate, synchronous Execute of natives, exception reports, co-routines, host
 * values that hold threads, collection marking, reset, the thread object and debugger hooks. Small
 * native functions stand in for script code where a call must answer, terminate or raise on its
 * thread.
 */
#include "script/vm/qelvm_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/qel_threads_module.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_thread_side.h"
#include "tests/support/vm_clock.h"
#include "tests/support/vm_functions.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::Thread;
using ThreadHandle = Qel::Handle<Qel::ThreadInterface>;

// Native that ignores its thread and parameters and answers 7.
void answer_seven(ThreadHandle, Qel::Params*, Qel::Variant& result) { result = 7; }

// Starts true, so a false value shows that a Terminate call was refused.
bool s_terminated = true;

// Tries to end the very thread the native runs on, and keeps Terminate's answer in s_terminated.
void terminate_caller(ThreadHandle thread, Qel::Params*, Qel::Variant&) {
  s_terminated = thread->Terminate(Qel::Nil);
}

// Raises a formatted exception on the calling thread; the message becomes "native failed with 3".
void raise_on_caller(ThreadHandle thread, Qel::Params*, Qel::Variant&) {
  thread->Exception("native failed with %d", 3);
}

class ThreadTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so machine_ exists before functions_ takes it here.
  ThreadTest() : functions_(*machine_) {
    // A stack size of 0 gives the thread the machine's default stack size, as the first test
    // checks.
    handle_ = machine_->NewThread("worker", 0);
    thread_ = static_cast<Thread*>(handle_.Get());
    entry_ = functions_.Script("main", {.params = 2, .locals = 1});
  }

  const std::string& last_message() const { return machine_.Reports().back().message; }
  // Starts the thread on its entry function with one argument of 1.
  bool start() {
    Qel::Variant argument;
    argument = 1;
    Qel::Params params{1, &argument};
    return thread_->Start(entry_, &params);
  }

  Support::VmDrivenClock clock_;
  Support::VmMachine machine_;
  Support::VmFunctions functions_;
  ThreadHandle handle_;
  Thread* thread_ = nullptr;
  Qel::HBHandle<Qelvm::FunctionObject> entry_;
};

TEST_F(ThreadTest, TheMachineKeepsItsThreadsInCreationOrderAndFindsThemByExactName) {
  // The machine's own thread is made first, so worker is the second of two.
  ASSERT_EQ(machine_->NumThreads(), 2);
  EXPECT_EQ(machine_->GetThread(0).Get(), machine_->MachineThread());
  EXPECT_STREQ(machine_->MachineThread()->NameText(), "(machine)");
  EXPECT_EQ(machine_->GetThread(1).Get(), thread_);
  EXPECT_FALSE(machine_->GetThread(2));
  EXPECT_FALSE(machine_->GetThread(-1));
  EXPECT_EQ(machine_->FindThread("worker").Get(), thread_);
  // Names are matched exactly, case included.
  EXPECT_FALSE(machine_->FindThread("Worker"));
  EXPECT_EQ(thread_->GetStackGrowSize(), machine_->GetDefaultStackGrowSize());
  EXPECT_EQ(thread_->GetStackMaxSize(), machine_->GetDefaultStackMaxSize());
  EXPECT_GE(thread_->StackSize(), unsigned(machine_->GetDefaultStackSize()));
}

TEST(ThreadPool, AFullPoolCollectsOnceAndIsReportedWhenNoThreadWasFreed) {
  // The machine is built without Init, so the pool size can be set before Init runs.
  Support::VmMachine machine(false);
  // Two slots include the machine's own thread, leaving room for only one more.
  machine->SetMaxThreads(2);
  ASSERT_TRUE(machine->Init());
  ThreadHandle first = machine->NewThread("first", 0);
  ASSERT_TRUE(first);
  // The pool is full, and no thread could be freed, so the request fails with a message.
  EXPECT_FALSE(machine->NewThread("second", 0));
  EXPECT_EQ(machine.Messages().back(),
            "No more threads avaiable. Increase thread pool size with SetMaxThreads()");
  // Nothing holds the first thread any more: the collection frees its item.
  first.Release();
  EXPECT_TRUE(machine->NewThread("second", 0));
  // The second thread takes the slot the first one held, so the first can no longer be found.
  EXPECT_FALSE(machine->FindThread("first"));
  EXPECT_EQ(machine->NumThreads(), 2);
}

TEST(ThreadPool, NewThreadWaitsForInitAndAThreadWithoutAStackIsNotMade) {
  Support::VmMachine machine(false);
  EXPECT_FALSE(machine->NewThread("early", 0));
  EXPECT_EQ(machine.Messages().back(),
            "Qel::MachineInterface::NewThread() must be called *after* Qel::MachineInterface::Init()");
  ASSERT_TRUE(machine->Init());
  // Capping memory at what is already in use makes any further allocation fail.
  machine.Memory().SetLimit(machine.Memory().BytesInUse());
  // The 16 MiB stack cannot be allocated under the cap, so no thread is made.
  EXPECT_FALSE(machine->NewThread("big", 1 << 24));
  EXPECT_EQ(machine.Messages().back(), "Failed to create stack for thread:big");
  // Only the machine's own thread remains.
  EXPECT_EQ(machine->NumThreads(), 1);
}

TEST_F(ThreadTest, StartEntersTheEntryCallAndRefusesWhatCannotBeStarted) {
  EXPECT_EQ(thread_->State(), Qel::ThreadInterface::Idle);
  ASSERT_TRUE(start());
  EXPECT_TRUE(thread_->IsRunning());
  EXPECT_EQ(thread_->State(), Qel::ThreadInterface::Running);
  EXPECT_EQ(thread_->Depth(), 1);
  EXPECT_TRUE(thread_->CurrentContext().thread_entry);
  EXPECT_EQ(thread_->GetEntryPoint().GetHandle(), entry_.GetHandle());

  // A second start on a running thread fails and leaves its one frame as it was.
  EXPECT_FALSE(start());
  EXPECT_EQ(last_message(), "Thread already running");
  EXPECT_EQ(thread_->Depth(), 1);
  EXPECT_FALSE(thread_->SetEntryPoint(entry_));
  EXPECT_EQ(last_message(), "Thread must be in terminated state before entry point can be set");

  ThreadHandle other = machine_->NewThread("other", 0);
  // other was never given an entry point, so Start has nothing to call.
  EXPECT_FALSE(other->Start(static_cast<Qel::Params*>(nullptr)));
  EXPECT_EQ(last_message(), "Cannot start thread - no entry point");
  EXPECT_FALSE(other->Start(functions_.Native("seven", &answer_seven), nullptr));
  EXPECT_EQ(last_message(), "Cannot set a native function as a thread entry point");
  EXPECT_FALSE(other->SetEntryPoint(functions_.Native("seven", &answer_seven)));
  EXPECT_TRUE(other->SetEntryPoint(Qel::HBHandle<Qel::FunctionInterface>()));
}

TEST_F(ThreadTest, ACallThatDoesNotFitLeavesNoArgumentsBehind) {
  // The maximum equals the current size, so the stack cannot grow to fit big's 200 locals.
  thread_->SetStackMaxSize(static_cast<int>(thread_->StackSize()));
  const auto big = functions_.Script("big", {.params = 2, .locals = 200});
  Qel::Variant cells[2];
  cells[0] = 1;
  cells[1] = 2;
  Qel::Params params{2, cells};
  const int32_t top = thread_->GetStack().TopIndex();

  // Execute reports the overflow, answers nil, sets the error, and pops the arguments it had
  // pushed.
  EXPECT_TRUE(thread_->Execute(big, &params).IsNil());
  EXPECT_EQ(last_message().rfind("Stack overflow\n", 0), 0u);
  EXPECT_TRUE(thread_->Error());
  EXPECT_EQ(thread_->GetStack().TopIndex(), top);

  machine_.ClearReports();
  // A failed Start reports the same overflow but, unlike Execute, leaves no error on the thread.
  EXPECT_FALSE(thread_->Start(big, &params));
  EXPECT_EQ(last_message().rfind("Stack overflow\n", 0), 0u);
  EXPECT_FALSE(thread_->IsRunning());
  EXPECT_FALSE(thread_->Error());
  EXPECT_EQ(thread_->GetStack().TopIndex(), top);

  // Three hundred arguments overflow the capped stack even though the callee is a native with no
  // locals.
  std::vector<Qel::Variant> many(300);
  Qel::Params too_many{300, many.data()};
  // The error from the earlier Execute is cleared so the next check sees only this call's error.
  thread_->ClearError();
  EXPECT_TRUE(thread_->Execute(functions_.Native("seven", &answer_seven), &too_many).IsNil());
  EXPECT_TRUE(thread_->Error());
  EXPECT_EQ(thread_->GetStack().TopIndex(), top);
}

TEST_F(ThreadTest, RunDoesNothingWhileSuspendedAndResumeCountsDown) {
  ASSERT_TRUE(start());
  // Suspends are counted; two suspends need two resumes.
  thread_->Suspend();
  thread_->Suspend();
  EXPECT_EQ(thread_->State(), Qel::ThreadInterface::Suspended);
  // A suspended thread runs nothing, yet Run answers true since it is not finished.
  EXPECT_TRUE(thread_->Run());
  // Resume answers true while the count is still above zero.
  EXPECT_TRUE(thread_->Resume());
  EXPECT_TRUE(thread_->IsSuspended());
  EXPECT_FALSE(thread_->Resume());
  EXPECT_EQ(thread_->State(), Qel::ThreadInterface::Running);
  // One resume too many leaves the thread running.
  EXPECT_FALSE(thread_->Resume());
  EXPECT_FALSE(thread_->IsSuspended());
}

TEST_F(ThreadTest, SleepSetsAWakeTimeInMicrosecondsThatRunWaitsFor) {
  EXPECT_FALSE(thread_->Sleep(5));  // the clock still reads 0
  clock_.Set(1000);
  // Both sleeps are refused on a thread that was never started, so no wake time is set.
  EXPECT_FALSE(thread_->Sleep(0));
  EXPECT_EQ(thread_->WakeTime(), 0u);
  ASSERT_TRUE(start());
  // Five counts as 5 * 1000 on the clock's scale, added to the reading of 1000 to make 6000.
  EXPECT_TRUE(thread_->Sleep(5));
  EXPECT_EQ(thread_->WakeTime(), 6000u);
  clock_.Set(5999);
  EXPECT_TRUE(thread_->Run());
  EXPECT_EQ(thread_->WakeTime(), 6000u);
  EXPECT_EQ(thread_->Depth(), 1);  // nothing ran
  clock_.Set(6000);
  // At the wake time Run clears the wake time and runs main to its return.
  thread_->Run();
  EXPECT_EQ(thread_->WakeTime(), 0u);
  EXPECT_FALSE(thread_->IsRunning());  // the entry function returned
}

TEST_F(ThreadTest, TerminateKeepsTheValueAsResultAndEndsTheRuns) {
  ASSERT_TRUE(start());
  Qel::Variant seven;
  seven = 7;
  // Terminate unwinds the entry call and keeps 7 as the thread's result.
  EXPECT_TRUE(thread_->Terminate(seven));
  EXPECT_FALSE(thread_->IsRunning());
  EXPECT_EQ(thread_->Depth(), 0);
  EXPECT_EQ(thread_->GetStack().TopIndex(), 0);
  EXPECT_FALSE(thread_->Run());
  int result = 0;
  ASSERT_TRUE(thread_->Result().Get(result));
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(thread_->Terminate(Qel::Nil));  // not running: nothing to do
  EXPECT_TRUE(thread_->Result().Get(result));
}

TEST_F(ThreadTest, ExecuteOfANativeAnswersItsResultAndLeavesTheStackAsItWas) {
  const auto seven = functions_.Native("seven", &answer_seven);
  const int32_t top = thread_->GetStack().TopIndex();
  int result = 0;
  // A null Params passes no arguments.
  EXPECT_TRUE(thread_->Execute(seven, static_cast<Qel::Params*>(nullptr)).Get(result));
  EXPECT_EQ(result, 7);
  EXPECT_EQ(thread_->GetStack().TopIndex(), top);
  // IsExecuting is true only during a synchronous call, so it is false once Execute returns.
  EXPECT_FALSE(thread_->IsExecuting());

  result = 0;
  // The machine's Execute gives the same answer for the same native.
  EXPECT_TRUE(machine_->Execute(seven, static_cast<Qel::Params*>(nullptr)).Get(result));
  EXPECT_EQ(result, 7);
  // The thread side answers a raw Qelvm::Variant, so the 7 is read from its payload.
  const Qelvm::Variant side = machine_->GetThreadSide()->Execute(nullptr, seven.GetHandle(), {}, 0);
  EXPECT_EQ(side.Payload(), 7u);
}

TEST_F(ThreadTest, TerminateInsideASynchronousCallIsAnExceptionOnTheThread) {
  // Terminate from inside a synchronous call is refused and raised as a script exception instead.
  EXPECT_TRUE(thread_->Execute(functions_.Native("stop", &terminate_caller), nullptr).IsNil());
  EXPECT_FALSE(s_terminated);
  EXPECT_TRUE(thread_->Error());
  EXPECT_EQ(thread_->State(), Qel::ThreadInterface::Excepted);
  EXPECT_EQ(machine_.Reports().back().event, Qel::Exception::ScriptException);
  EXPECT_EQ(last_message().rfind("Cannot terminate thread from a synchronous call\n", 0), 0u);
}

TEST_F(ThreadTest, ANativeThatRaisesLeavesTheErrorForTheCallerAndRunStops) {
  ASSERT_TRUE(start());
  const auto failing = functions_.Native("fail", &raise_on_caller);
  // The raising native makes Execute answer nil, and its error stays on the thread.
  EXPECT_TRUE(thread_->Execute(failing, nullptr).IsNil());
  EXPECT_TRUE(thread_->Error());
  EXPECT_EQ(thread_->State(), Qel::ThreadInterface::Excepted);
  // An excepted thread does not run, yet it is not finished either.
  EXPECT_FALSE(thread_->Run());
  EXPECT_TRUE(thread_->IsRunning());
  EXPECT_EQ(thread_->Depth(), 1);  // the entry call waits, untouched
}

TEST_F(ThreadTest, CoroutinesAreSkippedByRunAndCallAndYieldTransferNothing) {
  // Call and Yield on a plain thread each answer nil and report an error, which is cleared before
  // the next check.
  EXPECT_TRUE(thread_->Call(Qel::Nil).IsNil());
  EXPECT_EQ(last_message().rfind("Calling thread that is not a co-routine\n", 0), 0u);
  thread_->ClearError();
  EXPECT_TRUE(thread_->Yield(Qel::Nil).IsNil());
  EXPECT_EQ(last_message().rfind("Yielding thread that is not a co-routine\n", 0), 0u);
  thread_->ClearError();

  // Neither a native nor an empty handle can become a co-routine.
  EXPECT_FALSE(thread_->SetCoroutine(functions_.Native("seven", &answer_seven)));
  EXPECT_EQ(last_message(), "Native functions cannot be used as co-routines");
  EXPECT_FALSE(thread_->SetCoroutine(Qel::HBHandle<Qel::FunctionInterface>()));
  ASSERT_TRUE(thread_->SetCoroutine(entry_));
  EXPECT_EQ(thread_->Type(), Qel::ThreadInterface::Coroutine);
  const size_t reports = machine_.Reports().size();
  // On a co-routine, Call and Yield with nil answer nil without making any report or error.
  EXPECT_TRUE(thread_->Call(Qel::Nil).IsNil());
  EXPECT_TRUE(thread_->Yield(Qel::Nil).IsNil());
  EXPECT_EQ(machine_.Reports().size(), reports);
  EXPECT_FALSE(thread_->Error());
  // Run does nothing for a co-routine.
  EXPECT_FALSE(thread_->Run());
  // Starting makes it a plain thread again.
  ASSERT_TRUE(start());
  EXPECT_EQ(thread_->Type(), Qel::ThreadInterface::PlainThread);
}

TEST_F(ThreadTest, StackSizeSettersKeepTheirLimits) {
  thread_->SetStackGrowSize(100);
  // A grow size below 1024 is raised to 1024.
  EXPECT_EQ(thread_->GetStackGrowSize(), 1024);
  thread_->SetStackGrowSize(4096);
  EXPECT_EQ(thread_->GetStackGrowSize(), 4096);
  // A maximum of 0 is kept as given.
  thread_->SetStackMaxSize(0);
  EXPECT_EQ(thread_->GetStackMaxSize(), 0);
}

TEST_F(ThreadTest, AReportShowsTheThreadTheCallAndEveryParameter) {
  ASSERT_TRUE(start());
  // The exception text is built printf-style from the format and 5.
  thread_->Exception("boom %d", 5);
  EXPECT_TRUE(thread_->Error());
  const std::string& report = last_message();
  EXPECT_EQ(report.rfind("boom 5\n\n  ***** Qel Exception Details *****\n"
                         "  Thread     : worker\n  Address    : 0x00000000\n"
                         "  Function   : main\n  Instruction: ",
                         0),
            0u)
      << report;
  // One frame: the saved context, a local and the parameter not passed.
  const std::string dump = "  Reason     : boom 5\n\n  ** Stack Dump ****\n"
                           "      1 m:main( a = 1, b = nil ) " +
                           std::to_string((Qelvm::Stack::kContextCells + 1 + 1) * 8) +
                           " Bytes\n  *********************************\n\n";
  EXPECT_NE(report.find(dump), std::string::npos) << report;
}

TEST_F(ThreadTest, MachineExceptionsGivenAThreadAreRaisedOnIt) {
  // Given a thread, the machine raises a script exception on that thread.
  machine_->Exception(thread_, "Unable to %s", "work");
  EXPECT_TRUE(thread_->Error());
  EXPECT_EQ(machine_.Reports().back().event, Qel::Exception::ScriptException);
  EXPECT_EQ(last_message().rfind("Unable to work\n", 0), 0u);
  // With no thread, the same call is reported as a plain machine error.
  machine_->Exception(nullptr, "Unable to %s", "rest");
  EXPECT_EQ(machine_.Reports().back().event, Qel::Exception::Error);
}

TEST_F(ThreadTest, HostValuesHoldThreadsByIdWithOneReference) {
  // The count before any Variant holds the thread, to compare against later.
  const uint16_t count = thread_->RefCount();
  Qel::Variant value;
  // Storing the handle tags the value as a thread, keeps its fixed id as the payload, and takes
  // one reference.
  value = handle_;
  EXPECT_EQ(value.Tag(), Qelvm::VTag::Thread);
  EXPECT_EQ(value.Payload(), thread_->FixedId());
  EXPECT_EQ(thread_->RefCount(), count + 1);
  char text[32];
  int length = 0;
  // The text form names the thread and fits in 32 characters.
  ASSERT_TRUE(value.ToString(text, sizeof(text), false, length));
  EXPECT_STREQ(text, "thread \"worker\"");

  ThreadHandle back;
  ASSERT_TRUE(value.Get(back));
  EXPECT_EQ(back.Get(), thread_);
  // back is released so that only value still holds the reference taken above.
  back.Release();
  Qel::Variant number;
  number = 3;
  // Get into a thread handle fails for a value that is not a thread.
  EXPECT_FALSE(number.Get(back));
  // Making the value nil drops its reference, returning the count to where it started.
  value.MakeNil();
  EXPECT_EQ(thread_->RefCount(), count);
}

TEST_F(ThreadTest, MarkingReachesWhatTheActiveCallsHold) {
  ASSERT_TRUE(start());
  Support::VmModule& module = functions_.Module();
  // The module flag is reset so the next mark shows whether marking reached it.
  module.marked = false;
  thread_->MarkAllItems();
  EXPECT_TRUE(thread_->IsMarked());
  // The active entry call holds main's module, so marking the thread marks the module as well.
  EXPECT_TRUE(module.marked);
  module.marked = false;
  thread_->MarkAllItems();  // once per cycle
  EXPECT_FALSE(module.marked);

  const Qelvm::Variant string = Support::StringCell(*machine_, "held");
  ASSERT_TRUE(thread_->GetStack().Push(string));
  // A string pushed on the thread's stack counts as referenced by the thread.
  EXPECT_TRUE(thread_->References(string));
  // Clearing collection flags also unmarks the thread itself.
  thread_->ClearCollectionFlags();
  thread_->GetStack().Pop();
  EXPECT_FALSE(thread_->References(string));
  EXPECT_FALSE(thread_->IsMarked());
}

TEST_F(ThreadTest, ResetUnwindsAndClearsTheState) {
  ASSERT_TRUE(start());
  thread_->Suspend();
  // The thread is left both suspended and excepted, so Reset must clear both.
  thread_->Exception("stop");
  thread_->Reset();
  EXPECT_EQ(thread_->State(), Qel::ThreadInterface::Idle);
  EXPECT_EQ(thread_->Depth(), 0);
  EXPECT_FALSE(thread_->IsRunning());
  EXPECT_TRUE(thread_->Result().IsNil());
  // Reset keeps the thread's name.
  EXPECT_STREQ(thread_->NameText(), "worker");
}

TEST_F(ThreadTest, TheThreadObjectIsMadeOnceFromTheThreadClassAndHoldsTheThread) {
  EXPECT_FALSE(thread_->GetThreadObject());  // no threads module to take the class from
  ASSERT_TRUE(machine_->RegisterModule(&Qel::Modules::Threads));
  const Qel::HBHandle<Qel::ObjectInterface> object = thread_->GetThreadObject();
  ASSERT_TRUE(object);
  Qel::Variant key;
  // The thread object keeps its thread under the identifier Handle.
  key = machine_->GetIdent("Handle");
  Qel::Variant member;
  ASSERT_TRUE(object->GetValueByKey(key, member));
  ThreadHandle held;
  ASSERT_TRUE(member.Get(held));
  EXPECT_EQ(held.Get(), thread_);
  // A second call returns the same object rather than making a new one.
  EXPECT_EQ(thread_->GetThreadObject().GetHandle(), object.GetHandle());
}

TEST_F(ThreadTest, ADebuggerHookReachesEveryThreadAndThoseMadeLater) {
  int server = 0;
  // The hook carries the server pointer and two callbacks; the decode callback answers 1, so after
  // detaching the 0 from decode shows the hook was removed.
  const Qelvm::DebuggerHook hook{&server, [](void*, Thread*) { return 1; },
                                 [](void*, Thread*) { return true; }};
  machine_->AttachDebugger(hook);
  // Attaching sets the hook on every thread that already exists, the machine's own included.
  EXPECT_EQ(thread_->Debugger().server, &server);
  EXPECT_EQ(machine_->MachineThread()->Debugger().server, &server);
  ThreadHandle later = machine_->NewThread("later", 0);
  // A thread made after attaching gets the hook as well.
  EXPECT_EQ(static_cast<Thread*>(later.Get())->Debugger().server, &server);
  machine_->DetachDebugger();
  EXPECT_EQ(thread_->Debugger().server, nullptr);
  // After detaching, decode answers 0 rather than the hook's 1.
  EXPECT_EQ(thread_->Debugger().decode(nullptr, thread_), 0);
}

}  // namespace
