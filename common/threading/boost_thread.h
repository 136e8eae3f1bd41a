// The one place that configures boost.thread. Every file of ours that uses
// boost.thread includes this header instead of boost headers directly, and
// before any of them, so that all translation units see the same future and
// packaged-task forms (boost::future<R>, boost::packaged_task<R()>).
#pragma once

#if defined(BOOST_THREAD_VERSION) && BOOST_THREAD_VERSION != 4
#error "boost.thread is configured in common/threading/boost_thread.h (version 4)"
#endif
#if !defined(BOOST_THREAD_VERSION)
#if defined(BOOST_THREAD_CONFIG_WEK01032003_HPP)
#error "a boost.thread header was included before common/threading/boost_thread.h"
#endif
#define BOOST_THREAD_VERSION 4
#endif

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
