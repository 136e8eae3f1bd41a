<!DOCTYPE PickedPoints>
<PickedPoints>
 <!--
  Mean adult face, landmarks only, in millimetres. The values are approximate
  adult proportions from public anthropometric averages (biocular width about
  90, intercanthal width about 32, nasal width about 34, mouth width about 50,
  nose tip about 22 in front of the inner eye corners, eye line to chin about
  112), rounded; they are not measured from any scan.
  Axes: X toward the image's right, Y up, Z out of the face (toward a camera
  the face looks at). Origin: midway between the inner eye corners.
  Names are anthropometric: ex exocanthion, en endocanthion, prn pronasale,
  al alare, ch cheilion, me menton; _l and _r the image's left and right.
 -->
 <point x="-45.0" y="2.0" z="-10.0" active="1" name="ex_l"/>
 <point x="-16.0" y="0.0" z="-2.0" active="1" name="en_l"/>
 <point x="16.0" y="0.0" z="-2.0" active="1" name="en_r"/>
 <point x="45.0" y="2.0" z="-10.0" active="1" name="ex_r"/>
 <point x="0.0" y="-38.0" z="22.0" active="1" name="prn"/>
 <point x="-17.0" y="-44.0" z="4.0" active="1" name="al_l"/>
 <point x="17.0" y="-44.0" z="4.0" active="1" name="al_r"/>
 <point x="-25.0" y="-68.0" z="-4.0" active="1" name="ch_l"/>
 <point x="25.0" y="-68.0" z="-4.0" active="1" name="ch_r"/>
 <point x="0.0" y="-112.0" z="-2.0" active="1" name="me"/>
</PickedPoints>
