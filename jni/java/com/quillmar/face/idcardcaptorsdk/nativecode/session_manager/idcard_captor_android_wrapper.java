package com.quillmar.face.idcardcaptorsdk.nativecode.session_manager;

/** The module's constants: the card side passed to Init. */
public class idcard_captor_android_wrapper {
  public static int getIDCARD_FRONT() { return idcard_captor_android_wrapperJNI.IDCARD_FRONT_get(); }
  public static int getIDCARD_BACK() { return idcard_captor_android_wrapperJNI.IDCARD_BACK_get(); }
}
