package com.quillmar.face.jnitest;

import java.io.File;
import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;

/**
 * The checks of the JNI test programs: named cases, "FAIL ..." lines for failed checks, a
 * scratch directory below the system property tavri.work and the exit status.
 */
public final class JniChecks {
  private JniChecks() {}

  private static int failures = 0;
  private static String currentCase = "";

  public interface Body { void run() throws Exception; }

  public static void check(boolean ok, String what) {
    if (!ok) {
      failures++;
      System.out.println("FAIL " + currentCase + ": " + what);
    }
  }

  public static void eq(Object expected, Object actual, String what) {
    check(expected == null ? actual == null : expected.equals(actual),
        what + ": expected <" + expected + "> got <" + actual + ">");
  }

  public static void throwsWith(Class<? extends Throwable> type, String message, Body body) {
    try {
      body.run();
      check(false, "no " + type.getSimpleName() + " (" + message + ")");
    } catch (Throwable t) {
      check(type.isInstance(t), "threw " + t + " instead of " + type.getSimpleName());
      if (message != null) eq(message, t.getMessage(), "message of " + type.getSimpleName());
    }
  }

  public static void run(String name, Body body) {
    currentCase = name;
    int before = failures;
    try {
      body.run();
    } catch (Throwable t) {
      failures++;
      System.out.println("FAIL " + name + ": " + t);
      t.printStackTrace(System.out);
    }
    System.out.println((failures == before ? "PASS " : "FAILED ") + name);
  }

  public static String work(String sub) {
    File dir = new File(System.getProperty("tavri.work"), sub);
    dir.mkdirs();
    return dir.getPath();
  }

  /** work(sub), emptied first. */
  public static String freshWork(String sub) {
    File dir = new File(System.getProperty("tavri.work"), sub);
    removeTree(dir);
    dir.mkdirs();
    return dir.getPath();
  }

  private static void removeTree(File file) {
    File[] children = file.listFiles();
    if (children != null) {
      for (File child : children) removeTree(child);
    }
    file.delete();
  }

  static Object zeroOf(Class<?> type) {
    if (type == int.class) return 0;
    if (type == long.class) return 0L;
    if (type == float.class) return 0.0f;
    if (type == double.class) return 0.0;
    if (type == boolean.class) return false;
    return null;
  }

  /** The fields of the frame configuration record. */
  public static final String[] CONF_FIELDS = {"imgWidth", "imgHeight", "targetWidth", "targetHeight",
      "horizontalPercent", "verticalOffset", "preRotationDegree", "horizontalMargin", "shouldFlip"};

  /** Adds the names of the set and get functions of the record's fields to names. */
  public static void addAccessors(Set<String> names, String record, String... fields) {
    for (String field : fields) {
      names.add(record + "_" + field + "_set");
      names.add(record + "_" + field + "_get");
    }
  }

  /**
   * Calls every native method of jni once with zeros and nulls: each must be bound and may raise
   * only NullPointerException. The names of the methods called.
   */
  public static Set<String> callEveryNative(Class<?> jni) {
    Set<String> declared = new TreeSet<>();
    for (Method m : jni.getDeclaredMethods()) {
      if (!Modifier.isNative(m.getModifiers())) continue;
      declared.add(m.getName());
      Object[] args = new Object[m.getParameterCount()];
      for (int i = 0; i < args.length; i++) args[i] = zeroOf(m.getParameterTypes()[i]);
      try {
        m.invoke(null, args);
      } catch (InvocationTargetException e) {
        Throwable t = e.getCause();
        check(!(t instanceof UnsatisfiedLinkError), m.getName() + " is not bound: " + t);
        check(t instanceof NullPointerException, m.getName() + " with null handles threw " + t);
      } catch (IllegalAccessException e) {
        check(false, m.getName() + ": " + e);
      }
    }
    return declared;
  }

  private static String readTrimmed(Path file) {
    try {
      return Files.readString(file).trim();
    } catch (IOException e) {
      return null;  // the thread has ended
    }
  }

  /**
   * The ids of the process's threads that carry the calling thread's name: the native threads it
   * started (they inherit the name), without the JVM's own, which have names of their own.
   */
  public static Set<Integer> threadsNamedLikeThisOne() {
    String own = readTrimmed(Path.of("/proc/thread-self/comm"));
    Set<Integer> ids = new TreeSet<>();
    try (DirectoryStream<Path> tasks = Files.newDirectoryStream(Path.of("/proc/self/task"))) {
      for (Path task : tasks) {
        if (own != null && own.equals(readTrimmed(task.resolve("comm")))) {
          ids.add(Integer.parseInt(task.getFileName().toString()));
        }
      }
    } catch (IOException e) {
      check(false, "/proc/self/task: " + e);
    }
    return ids;
  }

  /**
   * Which of the threads started threads are still there: polled for up to two seconds, since an
   * ended thread leaves /proc a moment after it has been joined.
   */
  public static Set<Integer> remainingThreads(Set<Integer> started) throws InterruptedException {
    Set<Integer> left = new TreeSet<>(started);
    for (int i = 0; i < 200; i++) {
      left.retainAll(threadsNamedLikeThisOne());
      if (left.isEmpty()) break;
      Thread.sleep(10);
    }
    return left;
  }

  /** Copies the directory tree from to a new place to and removes from: a model directory moved. */
  public static void moveTree(String from, String to) throws IOException {
    Path source = Path.of(from), target = Path.of(to);
    try (java.util.stream.Stream<Path> all = Files.walk(source)) {
      for (Path p : (Iterable<Path>) all::iterator) {
        Files.copy(p, target.resolve(source.relativize(p).toString()), StandardCopyOption.REPLACE_EXISTING);
      }
    }
    removeTree(source.toFile());
    check(!Files.exists(source), from + " removed");
  }

  /** Checks that cls was loaded from the shipped jar of that name, not from a test or demo jar. */
  public static void checkShippedIn(Class<?> cls, String jar) {
    java.security.CodeSource source = cls.getProtectionDomain().getCodeSource();
    String location = source == null ? "" : source.getLocation().getPath();
    check(location.endsWith("/" + jar), cls.getName() + " comes from " + location + ", not " + jar);
  }

  /**
   * The main of a test program: loads the library of tavri.library, runs the group named by the
   * first argument, prints the summary and exits (0 when every check passed, 2 for an unknown
   * group).
   */
  public static void runGroup(String[] args, Map<String, Runnable> groups) {
    System.load(new File(System.getProperty("tavri.library")).getAbsolutePath());
    String group = args.length > 0 ? args[0] : "";
    Runnable body = groups.get(group);
    if (body == null) {
      System.out.println("unknown group " + group);
      System.exit(2);
    }
    body.run();
    System.out.println(failures == 0 ? "all passed" : failures + " failures");
    System.exit(failures == 0 ? 0 : 1);
  }
}
