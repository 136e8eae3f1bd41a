// The one place that configures boost.thread. Every file of ours that uses
// boost.thread includes this header instead of boost headers directly, and
// before any of them, so that all translation units see the same future and
// packaged-task forms (boost::future<R>, boost::packaged_task<R()>).
#pragma once

// (A boost.thread header included earlier has already chosen version 2.)
#if defined(BOOST_THREAD_VERSION) && BOOST_THREAD_VERSION != 4
#error "include common/threading/boost_thread.h before any boost.thread header"
#endif
#define BOOST_THREAD_VERSION 4

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
