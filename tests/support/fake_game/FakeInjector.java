// A stand-in for the authlib-injector agent: it only prints what it was given.

package olvex.fake;

public class FakeInjector {
  public static void premain(String args) {
    System.out.println("[injector] args=" + args);
    System.out.flush();
  }
}
